// The mail jobs through the real dispatcher and Core: the test e-mail against a loopback SMTP
// server, document and invoice mail through the relay stand-in, the toasts they queue and what
// a poisoned Core does to them.
#include <gtest/gtest.h>

#include <thread>

#include "../documents/mail_peers.h"
#include "core/refresh.h"
#include "platform/test_endpoints.h"
#include "pos/mail_jobs.h"
#include "support.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// One toast as the tests compare it: the message text and its ok flag. The defaulted == lets whole
// vectors of them be checked with a single EXPECT_EQ.
struct ToastSeen {
    std::string msg;
    bool ok = false;
    bool operator==(const ToastSeen&) const = default;
};

class MailJobs : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any test. The certificates are built here, their CA
    // file is exported through KESTROVA_EXTRA_CA_FILE, and test endpoints are allowed, so every
    // peer started later can use them.
    static void SetUpTestSuite() {
        certs = new test::TestCerts();
        ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
        platform::allow_test_endpoints();
    }
    // Removes both variables the suite sets, including KESTROVA_WEB_BASE, which start_relay sets
    // per test, and then frees the shared certificates.
    static void TearDownTestSuite() {
        ::unsetenv("KESTROVA_EXTRA_CA_FILE");
        ::unsetenv("KESTROVA_WEB_BASE");
        delete certs;
    }
    // Each test stops here when the certificates could not be made, rather than failing later
    // inside a peer.
    void SetUp() override { ASSERT_TRUE(certs->ok); }

    std::unique_ptr<test::Peer> start_relay() {
        auto p = std::make_unique<test::Peer>(
            "relay_peer.py",
            std::vector<std::string>{"--cert", certs->cert.string(), "--key", certs->key.string()},
            tmp / "relay");
        EXPECT_NE(p->port, 0);
        ::setenv("KESTROVA_WEB_BASE", ("https://127.0.0.1:" + std::to_string(p->port)).c_str(), 1);
        return p;
    }

    // Toasts sent to the page so far, waiting until there are at least `n` (or 10 s passed).
    std::vector<ToastSeen> toasts(std::size_t n) {
        // 200 rounds of 50 ms give the 10 s limit. take() drains the shell's events, so each toast
        // is parsed once and collects in seen. Tests clear seen between phases.
        for (int i = 0; i < 200; ++i) {
            for (auto& e : b.shell->take()) {
                // Events other than toasts are dropped here and cannot be seen by a later take().
                if (e.name != "toast") continue;
                auto v = json::parse(e.payload);
                seen.push_back(
                    {std::string((*v)["msg"].get<std::string>()), (*v)["ok"].get<bool>()});
            }
            // The result can hold fewer than n toasts when time runs out, or more when one batch
            // brought several.
            if (seen.size() >= n) break;
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }

    // Shared by every test in the suite through the inline static. It is created in SetUpTestSuite
    // and deleted in TearDownTestSuite.
    static inline test::TestCerts* certs = nullptr;
    test::Backend b;
    test::TempDir tmp;
    std::vector<ToastSeen> seen;
};

TEST_F(MailJobs, TestEmailThroughTheShopsServerUsesTheStoredPassword) {
    // This SMTP peer speaks STARTTLS and accepts only "stored secret". The test reads its first
    // recorded message as 1.json and 1.eml under tmp/smtp.
    test::Peer smtp("smtp_peer.py",
                    {"--mode", "starttls", "--cert", certs->cert.string(), "--key",
                     certs->key.string(), "--password", "stored secret"},
                    tmp / "smtp");
    ASSERT_NE(smtp.port, 0);
    Settings& s = b.core().settings;
    s.mail_mode = "smtp";
    s.mail_reply_to = "elsewhere@example.si";  // not used with the shop's own server
    s.smtp = SmtpSettings{"127.0.0.1",     static_cast<std::uint16_t>(smtp.port),
                          "starttls",      "shop",
                          "stored secret", "shop@example.si",
                          "Trgovina"};

    // The command itself answers null at once. The sending outcome arrives only as toasts: first
    // "Sending…", then the result.
    auto a = b.call("smtp_test");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(toasts(2), (std::vector<ToastSeen>{{"Sending e-mail to shop@example.si\u2026", true},
                                                 {"Test e-mail sent to shop@example.si", true}}));
    // The recipient recorded by the peer is the From address of the SMTP settings, and the login
    // used the PLAIN mechanism.
    auto meta = nlohmann::json::parse(test::read_file(tmp / "smtp" / "1.json"));
    EXPECT_EQ(meta["rcpt_tos"], nlohmann::json::array({"shop@example.si"}));
    EXPECT_EQ(meta["auth_mechanism"], "PLAIN");
    // The subject must be sent as a UTF-8 base64 encoded word.
    EXPECT_NE(test::read_file(tmp / "smtp" / "1.eml").find("Subject: =?UTF-8?B?"),
              std::string::npos);

    // A wrong stored password: the failure toast carries the server's refusal, never a password.
    b.core().settings.smtp.password = "wrong";
    // Cleared so that toasts(2) waits for the second pair instead of returning the first pair at
    // once.
    seen.clear();
    ASSERT_TRUE(b.call("smtp_test")->ok);
    EXPECT_EQ(
        toasts(2),
        (std::vector<ToastSeen>{
            {"Sending e-mail to shop@example.si\u2026", true},
            {"E-mail failed: Login denied: 535 5.7.8 Authentication credentials invalid", false}}));
}

// Both refusals come back as failure toasts and start no send: first a blank reply-to address in
// kestrova mode, then smtp mode with the backend's default settings.
TEST_F(MailJobs, TestEmailRefusedWithoutAnAddressOrConfiguration) {
    Settings& s = b.core().settings;
    s.mail_mode = "kestrova";
    s.mail_reply_to = "  ";
    ASSERT_TRUE(b.call("smtp_test")->ok);
    s.mail_mode = "smtp";
    ASSERT_TRUE(b.call("smtp_test")->ok);
    std::this_thread::sleep_for(200ms);  // no job may add anything
    EXPECT_EQ(
        toasts(2),
        (std::vector<ToastSeen>{
            {"Enter your shop e-mail address (replies go there) to send a test e-mail", false},
            {"E-mail is not configured (Settings \u2192 E-mail)", false}}));
}

// The PDF is rewritten while the Core lock is still held, right after the job starts. The relay
// request must still carry the first contents.
TEST_F(MailJobs, InvoiceMailSendsTheBytesOfWhenItStarted) {
    auto relay = start_relay();
    b.core().settings.shop_name = "Trgovina";
    b.core().settings.currency_symbol = "\u20ac";
    const auto pdf = tmp / "2025-0007.pdf";
    test::write_file(pdf, "%PDF as issued");
    Sale sale;
    sale.invoice_no = "2025-0007";
    sale.total = 1234567;
    {
        auto g = lock_core(*b.cell);
        ASSERT_TRUE(g);
        // The recipient keeps its surrounding spaces in the toasts, but the request's "to" field
        // has them trimmed, as checked below.
        start_invoice_mail(**g, b.cell, b.app(), sale, pdf, " ana@example.si ");
        test::write_file(pdf, "%PDF written again under the same name");
        emit_pos_changed(b.app(), **g);
    }
    EXPECT_EQ(toasts(2), (std::vector<ToastSeen>{{"Sending e-mail to  ana@example.si \u2026", true},
                                                 {"Invoice e-mailed to  ana@example.si ", true}}));
    auto req = nlohmann::json::parse(test::read_file(tmp / "relay" / "1.json"));
    // The relay stores the request body in base64, which a Python one-liner decodes.
    // value_or("{}") turns a failed run into an empty object, so the field checks below fail
    // cleanly instead of the parse.
    auto body =
        nlohmann::json::parse(test::run_capture({test::python, "-c",
                                                 "import base64,sys;sys.stdout.buffer.write("
                                                 "base64.b64decode(sys.argv[1]))",
                                                 req["body_b64"].get<std::string>()})
                                  .value_or("{}"));
    // The subject joins the invoice number and the shop name with an en dash.
    EXPECT_EQ(body["subject"], "Invoice 2025-0007 \u2013 Trgovina");
    EXPECT_EQ(body["to"], "ana@example.si");
    EXPECT_EQ(body["attachment_name"], "2025-0007.pdf");
    EXPECT_EQ(body["attachment_b64"], "JVBERiBhcyBpc3N1ZWQ=");  // "%PDF as issued"
}

TEST_F(MailJobs, ReportMailOfAMissingFileAndAPoisonedCore) {
    auto relay = start_relay();
    {
        auto g = lock_core(*b.cell);
        // gone.pdf is never written. The failure toast carries "reading <path>:" and the system's
        // error text, and nothing reaches the relay.
        start_mail_send(**g, b.cell, b.app(), tmp / "gone.pdf", "ana@example.si", "Stock", "x");
        emit_pos_changed(b.app(), **g);
    }
    EXPECT_EQ(toasts(2),
              (std::vector<ToastSeen>{{"Sending e-mail to ana@example.si\u2026", true},
                                      {"E-mail failed: reading " + (tmp / "gone.pdf").string() +
                                           ": No such file or directory",
                                       false}}));
    // No request file means the relay was never contacted.
    EXPECT_FALSE(std::filesystem::exists(tmp / "relay" / "1.json"));

    // A job that ends after Core was poisoned drops its outcome; smtp_test answers the text.
    test::write_file(tmp / "relay" / "reply.json",
                     R"({"status":200,"body":"{\"ok\":true}","delay":1})");
    test::write_file(tmp / "r.pdf", "%PDF");
    seen.clear();
    {
        auto g = lock_core(*b.cell);
        start_mail_send(**g, b.cell, b.app(), tmp / "r.pdf", "ana@example.si", "Stock", "x");
        emit_pos_changed(b.app(), **g);
        // The lock is poisoned while it is still held, right after the job starts, so the job
        // finds a poisoned Core when its delayed reply arrives.
        g->poison();
    }
    // Up to 100 × 50 ms = 5 s for the relay to record the request, which proves the send went out.
    // Then 1.5 s more lets the job finish.
    for (int i = 0; i < 100 && !std::filesystem::exists(tmp / "relay" / "1.json"); ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1500ms);
    // Only the starting toast appears; the job's outcome was dropped.
    EXPECT_EQ(toasts(1),
              (std::vector<ToastSeen>{{"Sending e-mail to ana@example.si\u2026", true}}));
    // On a poisoned Core the command is rejected with the lock's text instead of queueing a toast.
    auto a = b.call("smtp_test");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace kestrova
