// SMTP against a real server on loopback (aiosmtpd), the message read back by Python's email
// package.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documents/mail/jobs.h"
#include "documents/mail/transport.h"
#include "i18n/i18n.h"
#include "mail_peers.h"

namespace kestrova::mail {
namespace {

using test::Peer;
using test::TempDir;

// Each test starts a Python SMTP peer on loopback and checks what it received. The TLS
// certificates are made once for the suite, and their CA is handed to the client through
// KESTROVA_EXTRA_CA_FILE.
class SmtpPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new test::TestCerts();
        ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("KESTROVA_EXTRA_CA_FILE");
        delete certs;
    }
    void SetUp() override {
        // Without certificates no TLS case could pass, so every test stops here.
        ASSERT_TRUE(certs->ok) << "openssl could not make the test certificates";
    }

    // A server in `mode` with extra peer options; its folder of received messages is out().
    std::unique_ptr<Peer> start(const std::string& mode, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--mode", mode, "--cert", certs->cert.string(), "--key", certs->key.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Every peer gets a fresh folder (out1, out2 and so on), so out(), received(1) and
        // parsed(1) refer to the newest peer's messages.
        out_ = dir / ("out" + std::to_string(++peers_));
        auto p = std::make_unique<Peer>("smtp_peer.py", args, out_);
        // The peer's port stays 0 when it did not start.
        EXPECT_NE(p->port, 0) << "the SMTP peer did not start";
        return p;
    }
    std::filesystem::path out() const { return out_; }

    // Host, sender address and sender name are padded with spaces; the received headers and the
    // envelope show them trimmed.
    static SmtpConfig config(int port, std::string scheme, std::string user = "shop",
                             std::string password = "secret") {
        SmtpSettings s;
        s.host = " 127.0.0.1 ";
        s.port = static_cast<std::uint16_t>(port);
        s.scheme = std::move(scheme);
        s.username = user;
        s.password = std::move(password);
        s.from_address = " trgovina@example.si ";
        s.from_name = " Trgovina Čebelica ";
        return SmtpConfig{s};
    }

    // What Python's email package reads from received message n.
    nlohmann::json parsed(int n) {
        // Runs check_mail.py on n.eml and parses its JSON. When the script fails, a null JSON
        // comes back and the field checks fail one by one.
        auto text = test::run_capture({test::python, (test::peers_dir() / "check_mail.py").string(),
                                       (out() / (std::to_string(n) + ".eml")).string()});
        EXPECT_TRUE(text.has_value());
        return text ? nlohmann::json::parse(*text) : nlohmann::json();
    }
    nlohmann::json envelope(int n) {
        // n.json is the envelope the peer recorded: sender, recipients, whether TLS was used and
        // the login mechanism.
        return nlohmann::json::parse(test::read_file(out() / (std::to_string(n) + ".json")));
    }
    bool received(int n) { return std::filesystem::exists(out() / (std::to_string(n) + ".eml")); }

    // One set of certificates shared by every test of the suite, created in SetUpTestSuite.
    static inline test::TestCerts* certs = nullptr;
    TempDir dir;
    std::filesystem::path out_;
    int peers_ = 0;
};

// Forty rounds of all 256 byte values (10240 bytes) follow a PDF header. Then come a lone-dot line
// and a line starting with two dots, which SMTP end-of-data handling and dot-stuffing must carry
// through unchanged.
std::string every_byte() {
    std::string pdf = "%PDF-1.4\n";
    for (int r = 0; r < 40; ++r)
        for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);
    return pdf + "\r\n.\r\n..\n%%EOF";
}

// Two lowercase digits per byte, high nibble first, so 0xAB gives "ab"; compared with the hex text
// check_mail.py reports.
std::string hex(std::string_view bytes) {
    static constexpr char h[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += h[c >> 4];
        out += h[c & 15];
    }
    return out;
}

TEST_F(SmtpPeer, InvoiceOverStartTlsArrivesAsWritten) {
    // The peer starts plain and the client must upgrade with STARTTLS; the envelope later records
    // TLS as used.
    auto peer = start("starttls");
    const std::string pdf = every_byte();
    // The recipient has a display name and surrounding spaces, the body holds a line with a lone
    // dot, and the attachment name is non-ASCII with a space.
    OutgoingMail mail{" Ana Novak <ana@example.si> ", "Račun 2025-0007 \u2013 Trgovina Čebelica",
                      "Pozdravljeni,\n\nv prilogi je račun 2025-0007 (€12.345,67).\n.\nLep pozdrav",
                      Attachment{"račun 2025-0007.pdf", pdf}};
    auto sent = send_mail(config(peer->port, "starttls"), mail);
    ASSERT_TRUE(sent) << sent.error().full_text();

    auto m = parsed(1);
    EXPECT_EQ(m["defects"], nlohmann::json::array());
    EXPECT_TRUE(m["crlf_only"].get<bool>());
    // 998 characters is the line limit of internet mail, so the binary attachment must arrive
    // encoded in short lines.
    EXPECT_LE(m["max_line"].get<int>(), 998);
    EXPECT_EQ(m["subject"], "Račun 2025-0007 \u2013 Trgovina Čebelica");
    EXPECT_EQ(m["from_name"], "Trgovina Čebelica");
    EXPECT_EQ(m["from_addr"], "trgovina@example.si");
    EXPECT_EQ(m["to_name"], "Ana Novak");
    EXPECT_EQ(m["to_addr"], "ana@example.si");
    EXPECT_FALSE(m["reply_to"].get<bool>());
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["type"], "text/plain");
    EXPECT_EQ(m["parts"][0]["charset"], "utf-8");
    EXPECT_EQ(m["parts"][0]["text"], mail.body);
    EXPECT_EQ(m["parts"][1]["type"], "application/pdf");
    EXPECT_EQ(m["parts"][1]["disposition"], "attachment");
    EXPECT_EQ(m["parts"][1]["filename"], "račun 2025-0007.pdf");
    // Every byte of the attachment, CR, LF and dots included, comes back unchanged.
    EXPECT_EQ(m["parts"][1]["hex"], hex(pdf));

    auto env = envelope(1);
    EXPECT_EQ(env["mail_from"], "trgovina@example.si");
    EXPECT_EQ(env["rcpt_tos"], nlohmann::json::array({"ana@example.si"}));
    EXPECT_TRUE(env["tls"].get<bool>());
    // PLAIN is used when the server offers it.
    EXPECT_EQ(env["auth_mechanism"], "PLAIN");
}

TEST_F(SmtpPeer, HeadersSurviveAwkwardTexts) {
    auto peer = start("tls");
    struct Case {
        std::string subject, from_name, file, want_subject, want_from, want_file;
    };
    const std::string long_subject = std::string(120, 'x') + " " + std::string(100, 'y');
    const std::string long_name = "Dobavnica za " + std::string(30, 'a') +
                                  " šumeča čokolada in še kaj " + std::string(40, 'b') + ".pdf";
    // Line breaks in subject, name and file name must become spaces without creating a Bcc or
    // X-Injected header. Quotes and backslashes must survive, long texts must fold within 998
    // columns, and text that looks like an encoded word must stay literal.
    const Case cases[] = {
        {"Line one\r\nBcc: evil@example.com", "Shop", "a.pdf", "Line one Bcc: evil@example.com",
         "Shop", "a.pdf"},
        {"Plain subject", "Shop \"Best\", d.o.o. \\ Ljubljana", "x \"q\".pdf", "Plain subject",
         "Shop \"Best\", d.o.o. \\ Ljubljana", "x \"q\".pdf"},
        {long_subject, "Name\nX-Injected: 1", long_name, long_subject, "Name X-Injected: 1",
         long_name},
        {"=?UTF-8?B?SGk=?= literal", "Šop", "report.pdf", "=?UTF-8?B?SGk=?= literal", "Šop",
         "report.pdf"},
        {"", "Trgovina – \u2603", "smešno ime\r\n.pdf", "", "Trgovina – \u2603", "smešno ime .pdf"},
    };
    // All cases go to the same peer, so n is the number of the message just received.
    int n = 0;
    for (const Case& c : cases) {
        SmtpConfig cfg = config(peer->port, "tls");
        cfg.smtp.from_name = c.from_name;
        auto sent = send_mail(
            cfg, OutgoingMail{"ana@example.si", c.subject, "x", Attachment{c.file, "%PDF"}});
        ASSERT_TRUE(sent) << sent.error().full_text();
        auto m = parsed(++n);
        EXPECT_EQ(m["defects"], nlohmann::json::array()) << c.subject;
        // A subject split by an injected line break would show up as a second Subject header.
        EXPECT_EQ(m["subject_count"], 1) << c.subject;
        EXPECT_EQ(m["subject"], c.want_subject);
        EXPECT_EQ(m["from_name"], c.want_from);
        EXPECT_LE(m["max_line"].get<int>(), 998);
        for (const auto& name : m["header_names"]) {
            EXPECT_NE(name, "Bcc");
            EXPECT_NE(name, "X-Injected");
        }
        EXPECT_EQ(envelope(n)["rcpt_tos"], nlohmann::json::array({"ana@example.si"}));
        EXPECT_EQ(m["parts"][1]["filename"], c.want_file);
    }
}

TEST_F(SmtpPeer, LoginWhenPlainIsNotOfferedOverImplicitTls) {
    // With PLAIN excluded the client falls back to LOGIN. The IDN recipient domain is sent in its
    // xn-- form both in the To header and in RCPT TO.
    auto peer = start("tls", {"--exclude", "PLAIN"});
    auto sent = send_mail(config(peer->port, "ssl"),
                          OutgoingMail{"Žiga <žiga@šola.si>", "s", "b", std::nullopt});
    // "ssl" is the settings' word; mail_config would have normalised it, send_mail treats it as
    // TLS.
    ASSERT_TRUE(sent) << sent.error().full_text();
    EXPECT_EQ(envelope(1)["auth_mechanism"], "LOGIN");
    EXPECT_TRUE(envelope(1)["tls"].get<bool>());
    auto m = parsed(1);
    EXPECT_EQ(m["content_type"], "text/plain");
    EXPECT_EQ(m["to_name"], "Žiga");
    EXPECT_EQ(m["to_addr"], "žiga@xn--ola-zza.si");
    EXPECT_EQ(envelope(1)["rcpt_tos"], nlohmann::json::array({"žiga@xn--ola-zza.si"}));
    EXPECT_EQ(m["parts"][0]["text"], "b\n");  // SMTP data ends with a line end
}

// A user name of blanks counts as none, so no AUTH is sent, and "none" never starts TLS.
TEST_F(SmtpPeer, NoneNeverUpgradesAndBlankUserSendsWithoutLogin) {
    auto peer = start("plain");
    auto sent = send_mail(config(peer->port, "none", "  "),
                          OutgoingMail{"ana@example.si", "s", "b", std::nullopt});
    ASSERT_TRUE(sent) << sent.error().full_text();
    EXPECT_FALSE(envelope(1)["tls"].get<bool>());
    EXPECT_TRUE(envelope(1)["auth_mechanism"].is_null());
}

TEST_F(SmtpPeer, RefusalsAreTheClientsOwnErrors) {
    // Each block starts its own peer, so received(1) looks in that peer's folder.
    const OutgoingMail mail{"ana@example.si", "s", "b", std::nullopt};
    {
        auto peer = start("starttls");
        auto r = send_mail(config(peer->port, "starttls", "shop", "wrong"), mail);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full_text(),
                  "Login denied: 535 5.7.8 Authentication credentials invalid");
        EXPECT_FALSE(received(1));

        // A job built by hand with a wrong password shows run_mail_job filling the failure
        // template with the full error text.
        MailJob job{config(peer->port, "starttls", "shop", "wrong"), mail, "sent",
                    std::string(tr("E-mail failed: {0}"))};
        MailNotice notice = run_mail_job(job);
        EXPECT_FALSE(notice.ok);
        EXPECT_EQ(notice.msg, "E-mail failed: " + r.error().full_text());
    }
    {
        // With neither PLAIN nor LOGIN offered, the client has no mechanism to use and reports a
        // login denial.
        auto peer = start("plain", {"--exclude", "PLAIN,LOGIN"});
        auto r = send_mail(config(peer->port, "none"), mail);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().full_text().starts_with("Login denied")) << r.error().full_text();
        EXPECT_FALSE(received(1));
    }
    {
        // No AUTH offered at all while a user name is set: not sent.
        auto peer = start("plain", {"--no-auth"});
        auto r = send_mail(config(peer->port, "none"), mail);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full_text(), "Login denied: the server offers no login (AUTH)");
        EXPECT_FALSE(received(1));
    }
    {
        auto peer = start("tls", {"--refuse-rcpt", "nobody@example.si"});
        auto r = send_mail(config(peer->port, "smtps"),
                           OutgoingMail{"nobody@example.si", "s", "b", std::nullopt});
        ASSERT_FALSE(r);
        // The refused recipient surfaces the server's 550 reply code in the error text.
        EXPECT_NE(r.error().full_text().find("550"), std::string::npos) << r.error().full_text();
        EXPECT_FALSE(received(1));
    }
    {
        // STARTTLS demanded from a server that does not offer it.
        auto peer = start("plain", {"--no-starttls"});
        auto r = send_mail(config(peer->port, "starttls"), mail);
        ASSERT_FALSE(r);
        EXPECT_FALSE(received(1));
    }
}

// The CA variable is put back before the asserts, so a failing one does not leave later tests
// without the test CA.
TEST_F(SmtpPeer, ServerCertificateIsAlwaysVerified) {
    auto peer = start("tls");
    ::unsetenv("KESTROVA_EXTRA_CA_FILE");
    auto r = send_mail(config(peer->port, "smtps"),
                       OutgoingMail{"ana@example.si", "s", "b", std::nullopt});
    ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_FALSE(received(1));
    // The name is checked too: the certificate names 127.0.0.1 and localhost, not 127.0.0.2.
    SmtpConfig other = config(peer->port, "smtps");
    other.smtp.host = "127.0.0.2";
    EXPECT_FALSE(send_mail(other, OutgoingMail{"ana@example.si", "s", "b", std::nullopt}));
}

// Every expected text is a check of the config or the recipient, so each case must fail before the
// client tries port 1. The recipient errors quote the text as given and add the parser's reason.
TEST_F(SmtpPeer, ChecksBeforeConnecting) {
    struct Case {
        SmtpConfig cfg;
        std::string to;
        std::string want;
    };
    SmtpConfig blank = config(1, "none");
    blank.smtp.host = "  ";
    SmtpConfig bad_sender = config(1, "none");
    bad_sender.smtp.from_address = "shop@";
    const Case cases[] = {
        {blank, "ana@example.si", "SMTP is not configured"},
        {bad_sender, "ana@example.si", "invalid sender address: Invalid email domain"},
        {config(1, "none"), " ana ", "invalid address ' ana ': Invalid input"},
        {config(1, "none"), "Ana <ana@@example.si>",
         "invalid address 'Ana <ana@@example.si>': Invalid email user"},
        {config(1, "none"), "ana@-x.si", "invalid address 'ana@-x.si': Invalid email domain"},
        {config(1, "none"), "Ana <ana@example.si",
         "invalid address 'Ana <ana@example.si': Invalid input"},
    };
    for (const Case& c : cases) {
        auto r = send_mail(c.cfg, OutgoingMail{c.to, "s", "b", std::nullopt});
        ASSERT_FALSE(r) << c.to;
        EXPECT_EQ(r.error().full_text(), c.want);
    }
}

}  // namespace
}  // namespace kestrova::mail
