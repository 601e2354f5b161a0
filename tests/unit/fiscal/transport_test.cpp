// Answer decoding, error wording and hints, and the invoice request's members and number forms,
// without a network.
#include "fiscal/transport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "fiscal/base64.h"
#include "fiscal/requests.h"
#include "fiscal/zoi.h"
#include "json/writer.h"

namespace kestrova::fiscal {
namespace {

using Kind = PostFailure::Kind;

// Puts a payload segment between a fixed header segment and a fixed signature segment, and wraps
// the three in a JSON object under "token". Each case can then vary only the middle part, which
// decode_furs_answer is expected to decode and parse.
std::string token_with(std::string_view payload_part) {
    return "{\"token\":\"eyJhbGciOiJSUzI1NiJ9." + std::string(payload_part) + ".c2ln\"}";
}

// The decoded middle segment is expected to be the whole result. The header and signature segments
// do not show up in the answer.
TEST(FiscalAnswer, TokenPayloadIsTheAnswer) {
    const std::string payload = R"({"InvoiceResponse":{"UniqueInvoiceID":"e-1"}})";
    auto r = decode_furs_answer(200, token_with(base64url_encode(payload)));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["InvoiceResponse"]["UniqueInvoiceID"], "e-1");

    // One dot: the rest is the payload; "=" padding at its end is dropped before decoding.
    const std::string padded = base64_encode("{\"a\":1}");
    // The padding case only proves something if base64_encode really padded this input.
    // "{\"a\":1}" is 7 bytes: two 3-byte groups leave one byte over, and that needs two "="
    // characters.
    ASSERT_TRUE(padded.ends_with("=="));
    // "h." has a single dot, so nothing marks where a signature would begin.
    r = decode_furs_answer(200, "{\"token\":\"h." + padded + "\"}");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ((*r)["a"], 1);

    // A 400 answer in JSON without a token is handed back for the caller to judge.
    r = decode_furs_answer(400, R"({"message":"bad"})");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["message"], "bad");
    // A token that is not a string is not decoded. The test expects the body back as parsed JSON,
    // with "token" still holding 5.
    r = decode_furs_answer(200, R"({"token":5})");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["token"], 5);
}

TEST(FiscalAnswer, FailuresAndTheirKinds) {
    // The body is 413 characters: 6 for "<html>", 400 for the x's and 7 for "</html>". That is
    // longer than the 300-character cut, so the 503 and 404 cases show that only the rejected
    // answer is cut short.
    const std::string html = "<html>" + std::string(400, 'x') + "</html>";
    struct Case {
        long status;
        std::string body;
        PostFailure want;
    };
    // Both 5xx statuses count as NotReached and keep their whole body. 404 and 299 count as
    // Rejected, and 299 uses the unknown-status wording even though it lies in the 2xx range. A
    // token with no dot gives the JWS wording. "+" and "/" belong to standard base64 but not to
    // the url-safe alphabet, so those payloads are refused.
    const Case cases[] = {
        {503, html, {Kind::NotReached, "HTTP 503 Service Unavailable: " + html}},
        {500, "{}", {Kind::NotReached, "HTTP 500 Internal Server Error: {}"}},
        {404, html, {Kind::Rejected, "HTTP 404 Not Found: " + html.substr(0, 300)}},
        {299, "oops", {Kind::Rejected, "HTTP 299 <unknown status code>: oops"}},
        {200, R"({"token":"nodot"})", {Kind::Rejected, "invalid JWS from FURS"}},
        {200, token_with("ab+c"), {Kind::Rejected, "JWS payload"}},
        {200, token_with("ab/c"), {Kind::Rejected, "JWS payload"}},
        {200, token_with("QR"), {Kind::Rejected, "JWS payload"}},  // unused bits set
    };
    // Every case must fail, and both its kind and its text must match exactly. Streaming the body
    // names the case that broke.
    for (const Case& c : cases) {
        auto r = decode_furs_answer(c.status, c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), c.want) << c.body;
    }
    // A payload that decodes but is not JSON: the parser's own message.
    auto r = decode_furs_answer(200, token_with(base64url_encode("not json")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Rejected);
    // Only a substring is matched, so the test does not depend on the JSON library's exact wording
    // or error positions.
    EXPECT_NE(r.error().text.find("parse error"), std::string::npos) << r.error().text;
    // 300 characters, not bytes.
    const std::string wide(400, 'a');
    // The body is a two-byte UTF-8 character followed by 400 'a's. The expected text keeps that
    // character plus 299 'a's: 300 characters but 301 bytes. So the cut counts characters and
    // never splits the two-byte sequence.
    r = decode_furs_answer(404, "\xc5\xa1" + wide);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "HTTP 404 Not Found: \xc5\xa1" + wide.substr(0, 299));
}

// The body is 1,000,000 bytes, nested 500,000 arrays deep, which is below 1,048,576. Decoding must
// succeed, and request_text must write back exactly the input. So neither parsing nor writing may
// give up on this depth.
TEST(FiscalAnswer, DeeplyNestedAnswerIsToldNotCrashedOn) {
    // Within the 1 MiB answer limit: the "no EOR" text writes the whole answer.
    const std::string deep = std::string(500'000, '[') + std::string(500'000, ']');
    auto r = decode_furs_answer(200, deep);
    ASSERT_TRUE(r);
    EXPECT_EQ(request_text(*r), deep);
}

// check_furs_error is expected to look only under the named response member. An Error object there
// gives "FURS code: message". A code that is not a string, or an Error that is not an object,
// leaves the fields empty. Any other name, a plain message or a top-level array counts as success.
TEST(FiscalAnswer, CheckFursError) {
    struct Case {
        const char* answer;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"InvoiceResponse":{"UniqueInvoiceID":"x"}})", std::nullopt},
        {R"({"InvoiceResponse":{"Error":{"ErrorCode":"S002","ErrorMessage":"bad schema"}}})",
         "FURS S002: bad schema"},
        {R"({"InvoiceResponse":{"Error":{"ErrorCode":2,"ErrorMessage":"m"}}})", "FURS : m"},
        {R"({"InvoiceResponse":{"Error":"text"}})", "FURS : "},
        {R"({"BusinessPremiseResponse":{"Error":{}}})", std::nullopt},  // other response name
        {R"({"message":"bad"})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const Case& c : cases) {
        // The answers are parsed with exceptions on, which works because every case text is valid
        // JSON.
        auto r = check_furs_error(nlohmann::json::parse(c.answer), "InvoiceResponse");
        if (c.error) {
            ASSERT_FALSE(r) << c.answer;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r) << c.answer;
        }
    }
}

// The causes are joined with arrows. "connect" is left out of the expected text because the cause
// before it, "connect failed", already contains it.
TEST(FiscalTransport, ErrorChainSkipsCausesAlreadyTold) {
    const std::string chain[] = {"error sending request", "connect failed", "connect",
                                 "Connection refused"};
    EXPECT_EQ(error_chain_text(chain),
              "error sending request \u2192 connect failed \u2192 Connection refused");
    // A one-element chain is returned as it is, with no arrow.
    const std::string one[] = {"alone"};
    EXPECT_EQ(error_chain_text(one), "alone");
}

TEST(FiscalTransport, HintsForWindowsAndOpenSslTexts) {
    // The three hint texts are fetched first from sample inputs, and each case below must then
    // give back one of them. An empty view in a case means no hint at all.
    const std::string_view trust = connection_hint("0x800B0109");
    const std::string_view handshake = connection_hint("handshake");
    const std::string_view network = connection_hint("timed out");
    ASSERT_TRUE(trust.starts_with("\nHint: Windows does not trust"));
    ASSERT_TRUE(handshake.starts_with("\nHint: the TLS handshake was refused"));
    ASSERT_TRUE(network.starts_with("\nHint: FURS server not reachable"));
    struct Case {
        const char* text;
        std::string_view hint;
    };
    const Case cases[] = {
        {"The certificate chain was issued by an authority that is not trusted.", trust},
        {"SSL peer certificate or SSH remote key was not OK: SSL certificate problem: unable to "
         "get local issuer certificate",
         trust},
        {"SSL certificate problem: self-signed certificate in certificate chain", trust},
        {"OpenSSL: certificate verify failed, handshake aborted", trust},  // trust wins
        {"error:0A00045C:SSL routines::tlsv13 alert certificate required", handshake},
        {"SEC_E_ILLEGAL_MESSAGE (0x80090326)", handshake},
        {"Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms", network},
        {"Could not resolve host: blagajne-test.fu.gov.si", network},
        {"Timeout was reached: Operation timed out after 8001 milliseconds", network},
        {"dns error: failed to lookup address information", network},
        {"Failure when receiving data from the peer", {}},
    };
    // The text that matches no group ("Failure when receiving data from the peer") must get the
    // empty view.
    for (const Case& c : cases) EXPECT_EQ(connection_hint(c.text), c.hint) << c.text;
}

TEST(FiscalTransport, StatusTexts) {
    EXPECT_EQ(http_status_text(200), "200 OK");
    EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    // 599 has no reason phrase, so it gets the same "<unknown status code>" form that the failure
    // texts above use.
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(FiscalTransport, TokenBody) {
    // The token goes into the JSON body as it stands. The url-safe letters "_" and "-" need no
    // escaping.
    EXPECT_EQ(token_body("a.b_-.c"), R"({"token":"a.b_-.c"})");
}

// Cents are written with exactly two decimals, and a minus sign for negative values. The INT64_MIN
// case shows that the full magnitude 92233720368547758.08 is printed, although its positive cent
// value has no int64.
TEST(FiscalData, AmountTextAndIds) {
    const std::pair<std::int64_t, const char*> amounts[] = {
        {1234, "12.34"},
        {5, "0.05"},
        {-250, "-2.50"},
        {100000, "1000.00"},
        {0, "0.00"},
        {7, "0.07"},
        {-7, "-0.07"},
        {INT64_MIN, "-92233720368547758.08"},
        {INT64_MAX, "92233720368547758.07"},
    };
    for (auto [cents, text] : amounts) EXPECT_EQ(fiscal_amount_text(cents), text) << cents;

    // The cases accept ASCII letters and digits, from one up to 20 of them. They reject an empty
    // id, a 21st character, spaces, a non-ASCII letter, "-" and "_".
    for (const char* id : {"PP1", "BLAG1", "a", "ABCDEFGHIJ0123456789"})
        EXPECT_TRUE(valid_fiscal_id(id)) << id;
    for (const char* id :
         {"", "PP 1", " PP1", "ABCDEFGHIJ01234567890", "BLAG\xc4\x8d", "P-1", "P_1"})
        EXPECT_FALSE(valid_fiscal_id(id)) << id;
}

TEST(FiscalData, ZoiInputJoinsTheFactsInOrder) {
    // Fixing TZ makes mktime read the broken-down time as Ljubljana local time, so the date that
    // zoi_input prints does not depend on the machine's zone. tm_year 124 is 2024 and tm_mon 2 is
    // March.
    setenv("TZ", "Europe/Ljubljana", 1);
    tzset();
    std::tm tm{};
    tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 14, tm.tm_min = 7, tm.tm_sec = 9;
    // -1 lets mktime decide itself whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const std::time_t t = mktime(&tm);
    // The expected text joins tax number, "dd.mm.yyyy hh:mm:ss" time, invoice number, premise,
    // device and amount text, in that order and with no separators. The second case shows a
    // negative amount as "-2.50".
    EXPECT_EQ(zoi_input(12345678, t, 42, "PP1", "BLAG1", 1234),
              "1234567805.03.2024 14:07:0942PP1BLAG112.34");
    EXPECT_EQ(zoi_input(1234567, t, 1, "P", "D", -250), "123456705.03.2024 14:07:091PD-2.50");
}

TEST(FiscalRequest, HeaderHasAFreshUuidAndTheTime) {
    // The regex asks for a version-4 UUID: the third group starts with 4 and the fourth group with
    // 8, 9, a or b. Fifty calls must give fifty distinct ids.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        auto h = furs_request_header();
        ASSERT_TRUE(h) << h.error();
        const std::string id = (*h)["MessageID"];
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        ids.insert(id);
        EXPECT_TRUE(std::regex_match((*h)["DateTime"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    }
    EXPECT_EQ(ids.size(), 50u);
}

// Fixture: a sale of 1220 cents, with fiscal data for premise PP1, device BLAG1, invoice 42 and a
// 32-character protected id. The last two SaleFiscal members are left empty.
class InvoiceRequestJson : public ::testing::Test {
protected:
    InvoiceRequestJson() {
        sale.total = 1220;
        sale.created_at = "2024-03-05 14:07:09";
        sale.fiscal = db::SaleFiscal{"pending", "PP1", "BLAG1", 42, std::string(32, 'a'), {}, {}};
    }
    // Returns only the Invoice object, so each case compares just the part it changes. EXPECT is
    // used instead of ASSERT because gtest's ASSERT only works in functions returning void. On
    // failure it returns a null json.
    nlohmann::json invoice(std::vector<VatRecapLine> recap, bool subsequent = false) {
        auto r = invoice_request_json(sale, 12345678, recap, subsequent,
                                      {{"DateTime", "2024-03-05T14:07:10"}, {"MessageID", "m"}});
        EXPECT_TRUE(r) << r.error();
        return r ? (*r)["InvoiceRequest"]["Invoice"] : nlohmann::json();
    }
    db::Sale sale;
};

// The header is passed with MessageID first, but the output lists its keys sorted. Cents become
// numbers that always have a decimal: 1220 gives 12.2 and 1000 gives 10.0. InvoiceNumber is the
// string "42" while TaxNumber stays a number, and the space in created_at becomes "T".
TEST_F(InvoiceRequestJson, WholeTextInKeyOrderWithNumberForms) {
    auto r = invoice_request_json(sale, 1234567, std::vector<VatRecapLine>{{22.0, 1000, 220}},
                                  false, {{"MessageID", "m"}, {"DateTime", "d"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(request_text(*r),
              R"({"InvoiceRequest":{"Header":{"DateTime":"d","MessageID":"m"},"Invoice":{)"
              R"("InvoiceAmount":12.2,"InvoiceIdentifier":{"BusinessPremiseID":"PP1",)"
              R"("ElectronicDeviceID":"BLAG1","InvoiceNumber":"42"},)"
              R"("IssueDateTime":"2024-03-05T14:07:09","NumberingStructure":"B",)"
              R"("PaymentAmount":12.2,"ProtectedID":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
              R"("SubsequentSubmit":false,"TaxNumber":1234567,"TaxesPerSeller":[{"VAT":[)"
              R"({"TaxAmount":2.2,"TaxRate":22.0,"TaxableAmount":10.0}]}]}}})");
}

TEST_F(InvoiceRequestJson, TaxesPerSeller) {
    struct Case {
        std::vector<VatRecapLine> recap;
        const char* want;
    };
    // Recap lines are {rate, taxable cents, tax cents}. Zero-rate lines add up to
    // ExemptVATTaxableAmount, and a rate of 1e-10 counts as zero: 300 + 200 gives 5.0. A recap
    // that is empty or taxes nothing sends the whole 1220 cents to NontaxableAmount as 12.2. A
    // rate of 8.999999 prints as 9.0.
    const Case cases[] = {
        {{{22.0, 1000, 220}, {0.0, 500, 0}},
         R"({"ExemptVATTaxableAmount":5.0,"VAT":[{"TaxAmount":2.2,"TaxRate":22.0,"TaxableAmount":10.0}]})"},
        {{{0.0, 300, 0}, {1e-10, 200, 0}}, R"({"ExemptVATTaxableAmount":5.0})"},
        {{{0.0, 0, 0}}, R"({"NontaxableAmount":12.2})"},
        {{}, R"({"NontaxableAmount":12.2})"},
        {{{9.5, 1000, 95}, {8.999999, 5, 0}},
         R"({"VAT":[{"TaxAmount":0.95,"TaxRate":9.5,"TaxableAmount":10.0},)"
         R"({"TaxAmount":0.0,"TaxRate":9.0,"TaxableAmount":0.05}]})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(request_text(invoice(c.recap)["TaxesPerSeller"][0]), c.want);
}

TEST_F(InvoiceRequestJson, OptionalMembers) {
    EXPECT_FALSE(invoice({}).contains("CustomerVATNumber"));
    EXPECT_FALSE(invoice({}).contains("OperatorTaxNumber"));
    // A customer with no VAT number, or one made only of blanks, leaves the member out. Otherwise
    // the value is trimmed and cut to 20 characters: a 25-character value starting with a two-byte
    // character keeps that character and 19 nines.
    sale.customer = db::Customer{};
    EXPECT_FALSE(invoice({}).contains("CustomerVATNumber"));
    sale.customer->vat_number = " \t ";
    EXPECT_FALSE(invoice({}).contains("CustomerVATNumber"));
    sale.customer->vat_number = "  SI12345678 ";
    EXPECT_EQ(invoice({})["CustomerVATNumber"], "SI12345678");
    sale.customer->vat_number = "\xc4\x8d" + std::string(24, '9');  // 25 characters
    EXPECT_EQ(invoice({})["CustomerVATNumber"], "\xc4\x8d" + std::string(19, '9'));

    // Spaces are removed from the seller's tax number, and an 8-digit result is sent as a number.
    // A 7-digit one leaves the member out.
    sale.seller_tax = "1234 5678";
    EXPECT_EQ(invoice({})["OperatorTaxNumber"], 12345678);
    sale.seller_tax = "1234567";
    EXPECT_FALSE(invoice({}).contains("OperatorTaxNumber"));

    EXPECT_EQ(invoice({}, true)["SubsequentSubmit"], true);
    sale.created_at = "not a time";  // the current time in its place
    EXPECT_TRUE(std::regex_match(invoice({})["IssueDateTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));

    // Without fiscal data the request cannot be built, and the error text says so.
    sale.fiscal.reset();
    auto r = invoice_request_json(sale, 12345678, {}, false, nlohmann::json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sale has no fiscal data");
}

}  // namespace
}  // namespace kestrova::fiscal
