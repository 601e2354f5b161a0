// The maker's web relay against a loopback stand-in (tests/peers/relay_peer.py over TLS).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documents/mail/jobs.h"
#include "documents/mail/transport.h"
#include "mail_peers.h"
#include "platform/test_endpoints.h"

namespace kestrova::mail {
namespace {

using test::Peer;
using test::TempDir;

class RelayPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new test::TestCerts();
        ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
        platform::allow_test_endpoints();
    }
    static void TearDownTestSuite() {
        ::unsetenv("KESTROVA_EXTRA_CA_FILE");
        ::unsetenv("KESTROVA_WEB_BASE");
        delete certs;
    }
    void SetUp() override {
        // Stops the test early when certificate generation failed, before a Peer is started with
        // missing files.
        ASSERT_TRUE(certs->ok);
        peer = std::make_unique<Peer>(
            "relay_peer.py",
            std::vector<std::string>{"--cert", certs->cert.string(), "--key", certs->key.string()},
            dir / "out");
        // Port 0 means the script never wrote its port file within the wait.
        ASSERT_NE(peer->port, 0);
        ::setenv("KESTROVA_WEB_BASE",
                 ("https://127.0.0.1:" + std::to_string(peer->port) + "/").c_str(), 1);
    }
    void reply_with(int status, std::string_view body) {
        test::write_file(dir / "out" / "reply.json",
                         nlohmann::json{{"status", status}, {"body", std::string(body)}}.dump());
    }
    // Reads the n-th recorded request, counted from 1 within the current test's output directory.
    nlohmann::json request(int n) {
        return nlohmann::json::parse(test::read_file(dir / "out" / (std::to_string(n) + ".json")));
    }

    static inline test::TestCerts* certs = nullptr;
    TempDir dir;
    std::unique_ptr<Peer> peer;
};

// Collects 6 bits per alphabet character and emits a byte whenever at least 8 bits are pending.
// Characters outside the alphabet, such as '=' and newlines, are skipped. For "TWE=": T(19) and
// W(22) give acc 1238 with 12 bits, so the first byte is 1238>>4 = 77 'M'. Then E(4) gives 10
// bits, so the second byte is (79236>>2)&0xff = 97 'a', yielding "Ma".
std::string b64decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        auto v = alphabet.find(c);
        if (v == std::string::npos) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

TEST_F(RelayPeer, PostsTheFormFieldsAsCompactSortedJson) {
    std::string pdf = "%PDF-1.4\n";
    // Every byte value 0 through 255 follows the header, so the base64 round trip covers NUL and
    // high bytes.
    for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);
    // Leading and trailing spaces on reply_to and the recipient are expected to be trimmed in the
    // sent JSON.
    RelayConfig cfg{"Trgovina Čebelica", " odgovor@example.si ", "sl"};
    OutgoingMail mail{" ana@example.si ", "Račun 7 \u2013 Trgovina", "Pozdravljeni,\n\"hvala\"",
                      Attachment{"račun 7.pdf", pdf}};
    auto sent = send_mail(cfg, mail);
    ASSERT_TRUE(sent) << sent.error().full_text();

    auto req = request(1);
    EXPECT_EQ(req["method"], "POST");
    EXPECT_EQ(req["path"], "/send_mail.php");
    EXPECT_EQ(req["content_type"], "application/json");
    const std::string body = b64decode(req["body_b64"]);
    auto parsed = nlohmann::ordered_json::parse(body);
    // ordered_json keeps keys in the order they arrived, so re-dumping must reproduce the body
    // exactly. That requires no whitespace and non-ASCII text left unescaped.
    EXPECT_EQ(parsed.dump(), body) << "compact, UTF-8 as it is";
    std::vector<std::string> keys;
    for (auto& [k, v] : parsed.items()) {
        keys.push_back(k);
        EXPECT_TRUE(v.is_string()) << k;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"attachment_b64", "attachment_name", "body",
                                              "from_name", "lang", "reply_to", "subject", "to"}));
    EXPECT_EQ(b64decode(parsed["attachment_b64"]), pdf);
    // The attachment base64 must be one unbroken string with no line wrapping.
    EXPECT_EQ(parsed["attachment_b64"].get<std::string>().find('\n'), std::string::npos);
    EXPECT_EQ(parsed["attachment_name"], "račun 7.pdf");
    EXPECT_EQ(parsed["body"], mail.body);
    EXPECT_EQ(parsed["from_name"], "Trgovina Čebelica");
    EXPECT_EQ(parsed["lang"], "sl");
    EXPECT_EQ(parsed["reply_to"], "odgovor@example.si");
    EXPECT_EQ(parsed["subject"], mail.subject);
    EXPECT_EQ(parsed["to"], "ana@example.si");

    // Without an attachment both attachment members are still there, empty; reply_to unchecked.
    ASSERT_TRUE(send_mail(RelayConfig{"", "not an address", "en"},
                          OutgoingMail{"ana@example.si", "s", "b", std::nullopt}));
    // This is the test's second request, so it is recorded as 2.json.
    EXPECT_EQ(
        b64decode(request(2)["body_b64"]),
        R"({"attachment_b64":"","attachment_name":"","body":"b","from_name":"","lang":"en","reply_to":"not an address","subject":"s","to":"ana@example.si"})");
}

// Going by the table, success needs a 2xx status and "ok" being boolean true. Otherwise a
// non-blank string "error" is shown alone, and anything else shows the status line plus the raw
// body.
TEST_F(RelayPeer, EachReplyGivesItsToast) {
    struct Case {
        int status;
        std::string body;
        std::string toast;  // "" for success
    };
    // Trimmed to 200 characters in the expected toast, with the two-byte ž counting as one.
    const std::string long_reply = "ž" + std::string(299, 'x');
    const Case cases[] = {
        {200, R"({"ok":true})", ""},
        {201, R"({"ok":true,"id":5})", ""},
        {500, R"({"ok":true})", R"(E-mail failed: 500 Internal Server Error {"ok":true})"},
        {200, R"({"ok":false,"error":"Mailbox full"})", "E-mail failed: Mailbox full"},
        {403, R"({"error":"Quota reached"})", "E-mail failed: Quota reached"},
        {200, "OK", "E-mail failed: 200 OK OK"},
        {502, "", "E-mail failed: 502 Bad Gateway "},
        {200, R"({"ok":1})", R"(E-mail failed: 200 OK {"ok":1})"},
        {200, R"({"ok":"true"})", R"(E-mail failed: 200 OK {"ok":"true"})"},
        {200, R"({"error":5})", R"(E-mail failed: 200 OK {"error":5})"},
        {200, R"({"ok":false,"error":" "})", R"(E-mail failed: 200 OK {"ok":false,"error":" "})"},
        {599, "x", "E-mail failed: 599 <unknown status code> x"},
        {400, long_reply, "E-mail failed: 400 Bad Request ž" + std::string(199, 'x')},
        // An answer over 1 MiB is not read: it counts as an empty reply.
        {200, R"({"ok":true,"pad":")" + std::string(1100000, 'p') + "\"}",
         "E-mail failed: 200 OK "},
    };
    for (const Case& c : cases) {
        reply_with(c.status, c.body);
        // The failure template's {0} receives the reason built from the reply.
        MailJob job{RelayConfig{"Shop", "", "en"},
                    OutgoingMail{"ana@example.si", "s", "b", std::nullopt}, "Sent",
                    "E-mail failed: {0}"};
        MailNotice n = run_mail_job(job);
        if (c.toast.empty()) {
            EXPECT_EQ(n, (MailNotice{"Sent", true})) << c.body;
        } else {
            EXPECT_EQ(n, (MailNotice{c.toast, false})) << c.body;
        }
    }
}

TEST_F(RelayPeer, RecipientCheckedAndUnreachableRelayNamed) {
    // A display-name address is rejected before any request goes out, which the missing 1.json
    // confirms.
    auto r = send_mail(RelayConfig{}, OutgoingMail{"Ana <ana@example.si>", "s", "b", std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full_text(), "invalid address 'Ana <ana@example.si>'");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "1.json"));

    // Without the test CA the stand-in's certificate is not trusted: verification stays on.
    ::unsetenv("KESTROVA_EXTRA_CA_FILE");
    // The CA variable is restored before the assertions, so a failing ASSERT cannot leave later
    // tests without it.
    r = send_mail(RelayConfig{}, OutgoingMail{"ana@example.si", "s", "b", std::nullopt});
    ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "127.0.0.1 not reachable");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "1.json"));

    // The port is saved before reset destroys the Peer and its port field with it.
    const int port = peer->port;
    peer.reset();  // nothing listens there any more
    ::setenv("KESTROVA_WEB_BASE", ("https://localhost:" + std::to_string(port)).c_str(), 1);
    // The base is now a host name with no trailing slash, and the error names localhost with
    // curl's connect failure as its first cause.
    r = send_mail(RelayConfig{}, OutgoingMail{"ana@example.si", "s", "b", std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "localhost not reachable");
    ASSERT_FALSE(r.error().causes.empty());
    EXPECT_EQ(r.error().causes[0], "Couldn't connect to server");
}

TEST_F(RelayPeer, StandInAddressOnlyOnLoopback) {
    // A loopback base is used as given, with send_mail.php appended after its slash.
    EXPECT_EQ(relay_url(), "https://127.0.0.1:" + std::to_string(peer->port) + "/send_mail.php");
    ::setenv("KESTROVA_WEB_BASE", "https://relay.example.com", 1);
    EXPECT_EQ(relay_url(), "https://" KESTROVA_WEB_HOST "/send_mail.php");
}

TEST(TestEndpoints, OnlyLoopbackHttpAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://localhost", true},
        {"https://[::1]:9/", true},
        {"http://relay.localhost:1/x", true},
        {"HTTPS://LOCALHOST", true},
        {"https://example.com", false},
        {"https://localhost.example.com", false},
        {"https://127.0.0.1@evil.example", false},
        {"ftp://127.0.0.1", false},
        {"https://127.0.0.2", false},
        {"https://localhost:80x", false},
        {"https://.localhost", false},
        {"", false},
    };
    for (auto [url, want] : cases) EXPECT_EQ(platform::is_loopback_base(url), want) << url;
}

}  // namespace
}  // namespace kestrova::mail
