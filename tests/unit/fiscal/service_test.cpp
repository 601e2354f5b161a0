// Signing and transport against the fiscal stand-in service (tests/peers/fiscal_service.py),
// which checks every token with jwcrypto against the presented client certificate and answers
// with scripted replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fiscal/client.h"
#include "fiscal/fiscal_log.h"
#include "fiscal/requests.h"
#include "fiscal/transport.h"
#include "json/writer.h"
#include "support/temp_dir.h"

namespace kestrova::fiscal {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = PostFailure::Kind;
namespace fs = std::filesystem;

// Build-time paths: the test certificates and the directory where the Python service writes its
// ports file.
const fs::path certs = KESTROVA_FISCAL_CERTS;
const fs::path service = KESTROVA_FISCAL_SERVICE;

// The hints are compared with ends_with, so their text must match the client's byte for byte.
const std::string trust_hint =
    "\nHint: Windows does not trust the FURS server certificate – add si-trust-root.crt and "
    "sigov-ca2.xcert.crt as Extra CA certificate(s).";
const std::string handshake_hint =
    "\nHint: the TLS handshake was refused – check that the certificate matches the environment "
    "(Test / Production).";
const std::string network_hint =
    "\nHint: FURS server not reachable – check the internet connection / firewall (ports 9002 "
    "test, 9003 production).";

// Each scripted reply mode has its own port in ports.json. A missing or unreadable file or an
// unknown mode gives 0, which SetUp treats as the service not running.
int port_of(const std::string& mode) {
    std::ifstream in(service / "ports.json");
    // With exceptions off, bad input parses to a discarded value, which fails is_object.
    const auto ports = nlohmann::json::parse(in, nullptr, false);
    if (!ports.is_object() || !ports.contains(mode)) return 0;
    return ports[mode].get<int>();
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
    // Binding to port 0 lets the kernel choose a free loopback port; the socket is closed before
    // returning, so nothing listens there afterwards.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

class FiscalService : public ::testing::Test {
protected:
    void SetUp() override {
        // TMPDIR points at this test's directory so the fiscal log is written there and log_text
        // reads only this test's lines.
        setenv("TMPDIR", tmp.path().c_str(), 1);
        unsetenv("KESTROVA_EXTRA_CA_FILE");
        ASSERT_NE(port_of("eor"), 0) << "stand-in service not running";
    }

    // A client for the scripted reply `mode`, trusting `ca_path`.
    static std::shared_ptr<FiscalClient> client(int port, const std::string& ca_path) {
        // The base override is process-wide and set before loading, so the client targets this
        // port until the next call replaces it.
        auto base = set_fiscal_base_override("https://127.0.0.1:" + std::to_string(port));
        EXPECT_TRUE(base) << base.error();
        FiscalSettings s;
        s.cert_path = (certs / "shop.p12").string();
        s.cert_password = "secret";
        s.ca_path = ca_path;
        // EXPECT instead of ASSERT since this returns a value; null comes back on failure.
        auto c = load_fiscal_client(s);
        EXPECT_TRUE(c) << c.error();
        return c ? *c : nullptr;
    }
    static std::shared_ptr<FiscalClient> client(const std::string& mode) {
        // Every scripted mode is reached trusting the test CA.
        return client(port_of(mode), (certs / "test-ca.crt").string());
    }

    // A signed invoice request with non-ASCII text, long enough for curl to think of "Expect".
    static std::string request_payload() {
        db::Sale sale;
        sale.total = 1220;
        sale.created_at = "2024-03-05 14:07:09";
        sale.customer = db::Customer{};
        // The VAT number mixes non-ASCII bytes with a quote and a backslash, so the signed JSON
        // must escape them.
        sale.customer->vat_number = "SI\xc4\x8d\"\\1";
        sale.fiscal = db::SaleFiscal{"pending", "PP1", "BLAG1", 42, std::string(32, 'f'), {}, {}};
        std::vector<VatRecapLine> recap;
        // Thirty recap lines push the payload past 1024 bytes, which the first test asserts.
        for (int i = 0; i < 30; ++i) recap.push_back({22.0 - i * 0.5, 1000 + i, 220});
        auto header = furs_request_header();
        auto r = invoice_request_json(sale, 12345678, recap, true, *header);
        return request_text(*r);
    }

    static std::expected<nlohmann::json, PostFailure> send(const FiscalClient& c,
                                                           const std::string& payload,
                                                           std::string_view path = "/invoices") {
        // The token is signed over the payload text as given, so a test can send unsorted JSON;
        // path is relative to the base, which adds /v1/cash_registers.
        auto token = sign_jws(c, payload);
        EXPECT_TRUE(token) << token.error();
        return furs_post(c, path, token_body(*token));
    }

    std::string log_text() {
        const auto path = fiscal_log_path();
        EXPECT_TRUE(path);
        // Without a log path an absent file is opened and the text comes back empty.
        std::ifstream in(path.value_or(tmp / "none"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempDir tmp;
};

TEST_F(FiscalService, SignedRequestIsVerifiedAndTheEorComesBack) {
    auto c = client("eor");
    ASSERT_TRUE(c);
    const std::string payload = request_payload();
    ASSERT_GT(payload.size(), 1024u);
    auto answer = send(*c, payload);
    ASSERT_TRUE(answer) << answer.error().text;
    // The service puts verify_error in its reply when the token fails its checks.
    ASSERT_FALSE(answer->contains("verify_error")) << answer->dump();
    // Success here means the reply holds no FURS error.
    EXPECT_TRUE(check_furs_error(*answer, "InvoiceResponse"));
    EXPECT_EQ((*answer)["InvoiceResponse"]["UniqueInvoiceID"], "eor-0001-aaaa");
    const auto& seen = (*answer)["Received"];
    EXPECT_EQ(seen["path"], "/v1/cash_registers/invoices");
    // The service decodes the token, so equality with the parsed payload shows the signed content
    // arrived unchanged.
    EXPECT_EQ(seen["payload"], nlohmann::json::parse(payload));
    EXPECT_EQ(seen["headers"]["content-type"], "application/json; charset=UTF-8");
    EXPECT_FALSE(seen["headers"].contains("expect"));

    // The premise path too, with the other response name.
    answer = send(*c, R"({"a":"b"})", "/invoices/register");
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ((*answer)["BusinessPremiseResponse"]["UniqueInvoiceID"], "eor-0001-aaaa");

    const std::string log = log_text();
    const std::string url =
        "https://127.0.0.1:" + std::to_string(port_of("eor")) + "/v1/cash_registers/invoices";
    // Each post is logged as POST, the full URL and two spaces before a parenthesis, and the reply
    // is logged with its status and raw body.
    EXPECT_THAT(log, HasSubstr("[fiscal] POST " + url + "  ("));
    EXPECT_THAT(log, HasSubstr("[fiscal] HTTP 200 OK: {\"token\": \""));
}

// The stand-in's own checks catch what they are there for.
TEST_F(FiscalService, StandInRefusesWhatItCannotVerify) {
    auto c = client("eor");
    ASSERT_TRUE(c);
    // sign_jws keeps the key order it is given, so the service sees unsorted keys; a space after
    // the colon is refused as well.
    auto answer = send(*c, R"({"b":1,"a":2})");
    ASSERT_TRUE(answer);
    EXPECT_THAT((*answer)["verify_error"].get<std::string>(), HasSubstr("not sorted"));
    answer = send(*c, R"({"a": 2})");
    ASSERT_TRUE(answer);
    EXPECT_THAT((*answer)["verify_error"].get<std::string>(), HasSubstr("not sorted and compact"));

    auto token = sign_jws(*c, R"({"a":2})");
    ASSERT_TRUE(token);
    std::string forged = *token;
    // Changing a character near the end alters the signature part; choosing between A and B makes
    // sure it really changes.
    forged[forged.size() - 5] = forged[forged.size() - 5] == 'A' ? 'B' : 'A';
    answer = furs_post(*c, "/invoices", token_body(forged));
    ASSERT_TRUE(answer);
    EXPECT_THAT((*answer)["verify_error"].get<std::string>(), HasSubstr("Verification failed"));
}

TEST_F(FiscalService, ScriptedReplies) {
    // S00x errors come back as an answer; check_furs_error words them.
    auto answer = send(*client("s002"), request_payload());
    ASSERT_TRUE(answer) << answer.error().text;
    auto error = check_furs_error(*answer, "InvoiceResponse");
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(), "FURS S002: Sporo\xc4\x8dilo ni v skladu s shemo");

    // 400 with JSON and no token: the JSON itself, which holds no response object.
    answer = send(*client("json400"), request_payload());
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ((*answer)["message"], "bad request");
    // A 400 with JSON and no token is passed through as an answer; check_furs_error succeeds
    // because there is no InvoiceResponse to hold an error.
    EXPECT_TRUE(check_furs_error(*answer, "InvoiceResponse"));

    const std::string page = [] {
        std::string s = "<html><body>";
        for (int i = 0; i < 60; ++i) s += "Maintenance. ";
        return s + "</body></html>";
    }();
    // An HTML 503 counts as NotReached, and its text keeps the whole page, here well over 300
    // characters.
    answer = send(*client("html503"), request_payload());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              (PostFailure{Kind::NotReached, "HTTP 503 Service Unavailable: " + page}));

    // An HTML 404 counts as Rejected, and its text keeps only the first 300 characters of the
    // body.
    answer = send(*client("html404"), request_payload());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::Rejected);
    EXPECT_THAT(answer.error().text, StartsWith("HTTP 404 Not Found: <html><body>No such page."));
    EXPECT_EQ(answer.error().text.size(), std::string("HTTP 404 Not Found: ").size() + 300);
    // The log keeps 500 characters of the body.
    std::string page404 = "<html><body>";
    for (int i = 0; i < 60; ++i) page404 += "No such page. ";
    EXPECT_THAT(log_text(),
                HasSubstr("] [fiscal] HTTP 404 Not Found: " + page404.substr(0, 500) + "\n"));
}

TEST_F(FiscalService, ServerTrustFromCaPathInPemAndDer) {
    // ca_path works with a PEM file, a DER file and a PEM bundle holding two CAs.
    for (const char* ca : {"test-ca.crt", "test-ca.der", "both-cas.pem"}) {
        auto answer = send(*client(port_of("eor"), (certs / ca).string()), R"({"x":1})");
        ASSERT_TRUE(answer) << ca << ": " << answer.error().text;
        EXPECT_FALSE(answer->contains("verify_error")) << answer->dump();
    }
}

TEST_F(FiscalService, ConnectionFailuresAreNotReachedWithTheirHint) {
    // Without the service's CA: the server certificate is not trusted, whether the server sends
    // its root or not.
    for (const char* mode : {"eor", "with_root"}) {
        // Both modes fail the same way, so a root sent by the server does not create trust.
        auto answer = send(*client(port_of(mode), ""), R"({"x":1})");
        ASSERT_FALSE(answer) << mode;
        EXPECT_EQ(answer.error().kind, Kind::NotReached);
        EXPECT_THAT(answer.error().text, HasSubstr("certificate"));
        EXPECT_TRUE(answer.error().text.ends_with(trust_hint)) << answer.error().text;
    }
    // A failed request logs a summary line and a separate details line.
    const std::string log = log_text();
    EXPECT_THAT(
        log,
        HasSubstr("[fiscal] request failed: error sending request for url (https://127.0.0.1:"));
    EXPECT_THAT(log, HasSubstr("[fiscal]   details: "));

    // No client certificate: the service refuses the handshake.
    auto loaded = client("eor");
    ASSERT_TRUE(loaded);
    HttpsConfig bare;
    // Only the extra roots are copied, so server trust stays the same but no client certificate is
    // offered.
    bare.extra_roots = loaded->http_client.config->extra_roots;
    auto http = build_https_client(bare);
    ASSERT_TRUE(http) << http.error();
    // The copy keeps its signing data and only the HTTP client is swapped, so the token is still
    // signed.
    FiscalClient anonymous = *loaded;
    anonymous.http_client = *http;
    auto answer = send(anonymous, R"({"x":1})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::NotReached);
    // TLS 1.3 refuses after the client has finished: curl mostly reads the alert, but under load
    // it can fail writing to the already closed socket first, a text no hint matches.
    if (answer.error().text.find("alert") != std::string::npos)
        EXPECT_TRUE(answer.error().text.ends_with(handshake_hint)) << answer.error().text;
    else
        EXPECT_THAT(answer.error().text, HasSubstr("peer")) << answer.error().text;

    // Nothing listening.
    answer = send(*client(closed_port(), (certs / "test-ca.crt").string()), R"({"x":1})");
    // closed_port has no listener, so the connection fails and the network hint is added.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::NotReached);
    EXPECT_TRUE(answer.error().text.ends_with(network_hint)) << answer.error().text;
}

TEST_F(FiscalService, StalledServiceEndsAfterTheRequestTimeOut) {
    // In stall mode no reply arrives in time, so only the client's request time-out ends the call.
    auto c = client("stall");
    const auto start = std::chrono::steady_clock::now();
    auto answer = send(*c, R"({"x":1})");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::NotReached);
    EXPECT_THAT(answer.error().text, HasSubstr("timed out"));
    EXPECT_TRUE(answer.error().text.ends_with(network_hint)) << answer.error().text;
    // The lower bound shows the call waited out the full time-out instead of failing early; the
    // upper bound shows it did end.
    EXPECT_GE(took, std::chrono::milliseconds(7900));
    EXPECT_LT(took, std::chrono::seconds(11));
}

}  // namespace
}  // namespace kestrova::fiscal
