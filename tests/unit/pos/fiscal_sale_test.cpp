// The fiscal data of a new sale and the invoice request of a stored one, over a real database,
// the fixture's certificates and, for the request, the fiscal stand-in service. The ZOI is
// recomputed with the openssl tool.
#include "pos/fiscal_sale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "../db/store_fixture.h"
#include "fiscal/client.h"
#include "fiscal/qr_data.h"
#include "fiscal/requests.h"
#include "fiscal/transport.h"
#include "json/writer.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
const fs::path certs = KESTROVA_FISCAL_CERTS;
const fs::path service = KESTROVA_FISCAL_SERVICE;

// Standard output of a shell command line (the arguments are the test's own paths).
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A failed popen returns an empty string, which then fails the test's comparison instead of
    // crashing it.
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Opens a real database in the store directory and enables fiscal settings with shop.p12. The tax
// number is left blank, so it has to come from the certificate.
class FiscalSale : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("TMPDIR", dir.path().c_str(), 1);
        // Fixing the zone and calling tzset makes this process and the python3 child started by
        // run() read issue times in the same zone.
        setenv("TZ", "Europe/Ljubljana", 1);
        tzset();
        auto c = db::open(dir / "kestrova.sqlite3");
        ASSERT_TRUE(c);
        core().db = std::move(*c);
        FiscalSettings& f = core().settings.fiscal;
        f.enabled = true;
        f.cert_path = (certs / "shop.p12").string();
        f.cert_password = "secret";
        f.ca_path = (certs / "test-ca.crt").string();
        f.tax_number = "";
    }
    Core& core() { return cell->core; }

    // The ZOI of `input` as the openssl tool makes it: RS256 signature, then MD5.
    std::string openssl_zoi(const std::string& input) {
        // The input is written in binary with no newline. The RS256 signature from shop.key is
        // piped into an MD5 digest, and the first 32 characters of that digest are the hex ZOI.
        const fs::path in = dir / "zoi-input.txt";
        std::ofstream(in, std::ios::binary) << input;
        return run("openssl dgst -sha256 -sign '" + (certs / "shop.key").string() + "' -binary '" +
                   in.string() + "' | openssl dgst -md5 -r | cut -c1-32");
    }

    CoreHandle cell = std::make_shared<CoreCell>();
};

// The stored sale carries number 41 for PP1/BLAG1. All four prepare calls expect 42, so preparing
// fiscal data does not itself use up a number.
TEST_F(FiscalSale, ZoiMatchesTheOpensslToolAndNumbersFollowTheStoredOnes) {
    exec(
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid,"
        " change_due, payment_method, created_at, fiscal_status, fiscal_premise, fiscal_device,"
        " fiscal_number) VALUES (1, 'PP1-BLAG1-41', 'x', 0, 0, 0, 0, 0, 0, 'Cash',"
        " '2025-01-01 10:00:00', 'ok', 'PP1', 'BLAG1', 41)");
    // Captures year, month, day and clock time, which the ZOI input then reorders into
    // day.month.year.
    const std::regex stamp(R"((\d{4})-(\d\d)-(\d\d) (\d\d:\d\d:\d\d))");
    for (std::int64_t total : {1234, 0, 7, -250}) {
        auto d = prepare_fiscal_data(core(), total);
        ASSERT_TRUE(d) << d.error();
        EXPECT_EQ(d->premise_id, "PP1");
        EXPECT_EQ(d->device_id, "BLAG1");
        EXPECT_EQ(d->number, 42);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(d->issue_time, m, stamp)) << d->issue_time;
        // Cents become a decimal with two places: 1234 gives "12.34", 7 gives "0.07" and -250
        // gives "-2.50".
        const std::string amount = total == 1234 ? "12.34"
                                   : total == 0  ? "0.00"
                                   : total == 7  ? "0.07"
                                                 : "-2.50";
        // The ZOI input joins tax number, time, invoice number, premise, device and amount. For
        // example, "12345678" + "05.03.2024 14:07:09" + "42PP1BLAG1" + "12.34".
        const std::string input = "12345678" + m[3].str() + "." + m[2].str() + "." + m[1].str() +
                                  " " + m[4].str() + "42PP1BLAG1" + amount;
        EXPECT_EQ(d->zoi, openssl_zoi(input)) << input;
        EXPECT_TRUE(std::regex_match(d->zoi, std::regex("[0-9a-f]{32}")));

        // The QR text of the sale, recomputed by Python's own big integers.
        const std::string qr = fiscal::fiscal_qr_data(d->zoi, 12345678, d->issue_time);
        // Python pads the decimal value of the ZOI to 39 digits, appends the tax number and the
        // time as yymmddHHMMSS, then appends a check digit: the sum of all digits modulo 10.
        const std::string py =
            run("/usr/bin/python3 -c \"import time,sys; z,t=sys.argv[1],sys.argv[2]; "
                "s=str(int(z,16)).zfill(39)+'12345678'+time.strftime('%y%m%d%H%M%S',"
                "time.strptime(t,'%Y-%m-%d %H:%M:%S')); print(s+str(sum(map(int,s))%10))\" " +
                d->zoi + " '" + d->issue_time + "'");
        EXPECT_EQ(qr, py);
    }
    // The blank tax number was completed from the certificate.
    EXPECT_EQ(core().settings.fiscal.tax_number, "12345678");
}

// "SI 8765 4321" is used as 87654321. A seven-digit setting is ignored in favour of the
// certificate's 12345678. With no stored sale the number is 1, and 100 cents becomes "1.00".
TEST_F(FiscalSale, SettingsTaxNumberComesFirstAndASevenDigitOneDoesNotCount) {
    core().settings.fiscal.tax_number = "SI 8765 4321";
    auto d = prepare_fiscal_data(core(), 100);
    ASSERT_TRUE(d);
    // substr(10) keeps the space before the clock time, giving "DD.MM.YYYY HH:MM:SS".
    const std::string time = d->issue_time.substr(8, 2) + "." + d->issue_time.substr(5, 2) + "." +
                             d->issue_time.substr(0, 4) + d->issue_time.substr(10);
    EXPECT_EQ(d->zoi, openssl_zoi("87654321" + time + "1PP1BLAG11.00"));

    core().settings.fiscal.tax_number = "1234567";
    d = prepare_fiscal_data(core(), 100);
    ASSERT_TRUE(d);
    const std::string time2 = d->issue_time.substr(8, 2) + "." + d->issue_time.substr(5, 2) + "." +
                              d->issue_time.substr(0, 4) + d->issue_time.substr(10);
    EXPECT_EQ(d->zoi, openssl_zoi("12345678" + time2 + "1PP1BLAG11.00"));
}

TEST_F(FiscalSale, Refusals) {
    const std::string ids_error =
        "Fiscal verification: premise and device ID must be 1–20 letters or digits";
    struct Case {
        const char* premise;
        const char* device;
    };
    // Checked before the certificate is touched: the path is blank here.
    core().settings.fiscal.cert_path = "";
    // The four cases cover a space, an empty premise, 21 characters (one over 20) and a non-ASCII
    // letter in the device.
    for (const Case& c : {Case{"PP 1", "BLAG1"}, Case{"", "BLAG1"},
                          Case{"ABCDEFGHIJ01234567890", "B"}, Case{"PP1", "BLAG\xc4\x8d"}}) {
        core().settings.fiscal.premise_id = c.premise;
        core().settings.fiscal.device_id = c.device;
        auto d = prepare_fiscal_data(core(), 100);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error(), ids_error) << c.premise << "/" << c.device;
    }
    // With valid IDs, the blank certificate path is the next refusal.
    core().settings.fiscal.premise_id = "PP1";
    core().settings.fiscal.device_id = "BLAG1";
    auto d = prepare_fiscal_data(core(), 100);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "Fiscal certificate: No FURS certificate (.p12) selected");

    // This certificate has no tax number and the fixture's setting is blank, so no tax number is
    // left to use.
    core().settings.fiscal.cert_path = (certs / "shop-notax.p12").string();
    d = prepare_fiscal_data(core(), 100);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "Fiscal verification: taxpayer tax number is missing");
    // No sale exists in this test, so the row lookup fails with the database layer's message.
    auto r = build_invoice_request(core(), 1, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Query returned no rows");
}

// Sale 7 is pending with full fiscal data. Its 12.20 line is at 22 % with prices including VAT,
// and its 5.00 line is at 0 %. Sale 8 has no fiscal fields.
class InvoiceRequestOfASale : public FiscalSale {
protected:
    void SetUp() override {
        FiscalSale::SetUp();
        exec(
            "INSERT INTO customers(id, name, vat_number) VALUES (5, 'Novak', '  SI11223344  ');"
            "INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, discount, vat,"
            " total, paid, change_due, payment_method, created_at, prices_incl, seller_name,"
            " seller_tax, fiscal_status, fiscal_premise, fiscal_device, fiscal_number, zoi)"
            " VALUES (7, 'PP1-BLAG1-42', 5, 'Novak', 1720, 0, 220, 1720, 2000, 280, 'Cash',"
            " '2024-03-05 14:07:09', 1, 'Maja', '8765 4321', 'pending', 'PP1', 'BLAG1', 42,"
            " '0123456789abcdef0123456789abcdef');"
            "INSERT INTO sale_items(id, sale_id, product_id, name, price, qty, subtotal, vat_rate)"
            " VALUES (1, 7, 1, 'Čaj', 1220, 1, 1220, 22), (2, 7, 2, 'Book', 500, 1, 500, 0);"
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid,"
            " change_due, payment_method, created_at) VALUES (8, 'X-8', 'x', 0, 0, 0, 0, 0, 0,"
            " 'Cash', '2024-03-05 14:07:09')");
    }
};

// Gross 1220 at 22 % splits into a taxable 10.0 and tax 2.2, while the 0 % line becomes an exempt
// 5.0. The customer VAT number is trimmed, the seller's "8765 4321" is read as 87654321, and
// TaxNumber comes from the certificate.
TEST_F(InvoiceRequestOfASale, MembersFromTheStoredSale) {
    auto r = build_invoice_request(core(), 7, false);
    ASSERT_TRUE(r) << r.error();
    // The request carries the client cached in Core, which the signing test below uses.
    EXPECT_EQ(r->client, core().fiscal.fiscal_client);
    const auto& inv = r->request["InvoiceRequest"]["Invoice"];
    EXPECT_EQ(fiscal::request_text(inv),
              R"({"CustomerVATNumber":"SI11223344","InvoiceAmount":17.2,"InvoiceIdentifier":)"
              R"({"BusinessPremiseID":"PP1","ElectronicDeviceID":"BLAG1","InvoiceNumber":"42"},)"
              R"("IssueDateTime":"2024-03-05T14:07:09","NumberingStructure":"B",)"
              R"("OperatorTaxNumber":87654321,"PaymentAmount":17.2,)"
              R"("ProtectedID":"0123456789abcdef0123456789abcdef","SubsequentSubmit":false,)"
              R"("TaxNumber":12345678,"TaxesPerSeller":[{"ExemptVATTaxableAmount":5.0,)"
              R"("VAT":[{"TaxAmount":2.2,"TaxRate":22.0,"TaxableAmount":10.0}]}]})");

    // A resend differs in the header and the flag only.
    auto again = build_invoice_request(core(), 7, true);
    ASSERT_TRUE(again);
    // Copies are taken, so erasing the headers does not alter the two results.
    auto a = r->request, b = again->request;
    EXPECT_NE(a["InvoiceRequest"]["Header"]["MessageID"],
              b["InvoiceRequest"]["Header"]["MessageID"]);
    EXPECT_EQ(b["InvoiceRequest"]["Invoice"]["SubsequentSubmit"], true);
    a["InvoiceRequest"].erase("Header");
    b["InvoiceRequest"].erase("Header");
    b["InvoiceRequest"]["Invoice"]["SubsequentSubmit"] = false;
    EXPECT_EQ(a, b);

    auto none = build_invoice_request(core(), 8, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "sale has no fiscal data");
}

TEST_F(InvoiceRequestOfASale, SignedRequestIsAcceptedByTheStandIn) {
    std::ifstream in(service / "ports.json");
    // Parsing without exceptions turns a missing or broken file into a non-object, so the
    // assertion reports the cause instead of a throw.
    const auto ports = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(ports.is_object()) << "stand-in service not running";
    ASSERT_TRUE(fiscal::set_fiscal_base_override("https://127.0.0.1:" +
                                                 std::to_string(ports["eor"].get<int>())));
    auto r = build_invoice_request(core(), 7, false);
    ASSERT_TRUE(r) << r.error();
    const std::string payload = fiscal::request_text(r->request);
    // The request text is signed as a JWS with the client's key, then posted as a token body.
    auto token = fiscal::sign_jws(*r->client, payload);
    ASSERT_TRUE(token);
    auto answer = fiscal::furs_post(*r->client, "/invoices", fiscal::token_body(*token));
    ASSERT_TRUE(answer) << answer.error().text;
    ASSERT_FALSE(answer->contains("verify_error")) << answer->dump();
    EXPECT_TRUE(fiscal::check_furs_error(*answer, "InvoiceResponse"));
    EXPECT_EQ((*answer)["Received"]["payload"], r->request);
    EXPECT_EQ((*answer)["InvoiceResponse"]["UniqueInvoiceID"], "eor-0001-aaaa");
}

}  // namespace
}  // namespace kestrova
