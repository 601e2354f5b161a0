// The rules of mail without a network: addresses, mailboxes, the way out, the relay's reply,
// the sale's output choice and what starting a mail job decides.
#include <gtest/gtest.h>

#include "documents/mail/address.h"
#include "documents/mail/jobs.h"
#include "documents/mail/mime.h"
#include "documents/mail/transport.h"
#include "i18n/i18n.h"
#include "mail_peers.h"

namespace kestrova::mail {
namespace {

// Each pair holds an address and the error check_address should give, empty meaning accepted. With
// a line break inside, the error lands on the user part when a second @ follows the break, and on
// the domain when none does.
TEST(MailAddress, Check) {
    const std::pair<const char*, const char*> cases[] = {
        {"ana@example.si", ""},
        {"ana.novak+racuni@trgovina.example.si", ""},
        {"ana@localhost", ""},  // a single label is a host name
        {"ana@[127.0.0.1]", ""},
        {"ana@[IPv6:::1]", ""},
        {"ana@127.0.0.1", ""},
        {"ana@::1", ""},
        {"\"ana novak\"@example.si", ""},
        {"\"a\\\"b\"@example.si", ""},
        {"\"a@b\"@example.si", ""},
        {"žiga.čeh@šola.si", ""},
        {"ana@xn--ola-zza.si", ""},
        {"ana@\u2603.net", ""},  // IDNA turns the snowman into xn--n3h
        {"!#$%&'*+-/=?^_`{|}~@example.si", ""},
        {"ana", "Missing domain or user"},
        {"", "Missing domain or user"},
        {"ana@", "Invalid email domain"},
        {"@example.si", "Invalid email user"},
        {"ana..novak@example.si", "Invalid email user"},
        {".ana@example.si", "Invalid email user"},
        {"ana.@example.si", "Invalid email user"},
        {"ana novak@example.si", "Invalid email user"},
        {"\"\"@example.si", "Invalid email user"},
        {"\"a\r\nb\"@example.si", "Invalid email user"},
        {"ana@-example.si", "Invalid email domain"},
        {"ana@example-.si", "Invalid email domain"},
        {"ana@example..si", "Invalid email domain"},
        {"ana@exa mple.si", "Invalid email domain"},
        {"ana@[a[b]", "Invalid email domain"},
        {"ana@example.si\r\nRCPT TO:<x@y>", "Invalid email user"},
        {"ana@example.si\r\nRCPT", "Invalid email domain"},
    };
    for (auto [address, reason] : cases) {
        auto r = check_address(address);
        // The result converts to bool like std::expected, so one comparison covers both outcomes,
        // and streaming the address names a failing case.
        EXPECT_EQ(r ? "" : r.error(), reason) << address;
    }
    // A local part of 64 characters passes and one of 65 fails, while a 64-character domain label
    // already fails.
    EXPECT_TRUE(check_address(std::string(64, 'a') + "@example.si"));
    EXPECT_FALSE(check_address(std::string(65, 'a') + "@example.si"));
    EXPECT_FALSE(check_address("ana@" + std::string(64, 'd') + ".si"));
    // A lone 0xff byte is not valid UTF-8, so the address is refused.
    EXPECT_FALSE(check_address("ana@\xff.si"));
}

// Unbalanced brackets or quotes and a bracket without a full address give "Invalid input". A
// well-formed mailbox with a bad address gives the same user or domain texts as check_address. A
// quoted name keeps its comma and loses its backslash escapes.
TEST(MailAddress, Mailbox) {
    struct Case {
        const char* text;
        const char* name;
        const char* address;  // nullptr: `name` is the error
    };
    const Case cases[] = {
        {"ana@example.si", "", "ana@example.si"},
        {"Ana Novak <ana@example.si>", "Ana Novak", "ana@example.si"},
        {"<ana@example.si>", "", "ana@example.si"},
        {"\"Novak, Ana\" <ana@example.si>", "Novak, Ana", "ana@example.si"},
        {"\"Ana \\\"A\\\"\"<ana@example.si>", "Ana \"A\"", "ana@example.si"},
        {"Ana <ana@example.si", "Invalid input", nullptr},
        {"Ana ana@example.si>", "Invalid input", nullptr},
        {"Ana <ana>", "Invalid input", nullptr},
        {"Ana <>", "Invalid input", nullptr},
        {"\"Ana <ana@example.si>", "Invalid input", nullptr},
        {"Ana <a..b@example.si>", "Invalid email user", nullptr},
        {"Ana <ana@ex_ample.si>", "Invalid email domain", nullptr},
    };
    for (const Case& c : cases) {
        auto r = parse_mailbox(c.text);
        if (c.address) {
            // ASSERT ends the test on a failed parse, so r-> is never read from an error.
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            EXPECT_EQ(r->name, c.name);
            EXPECT_EQ(r->address, c.address);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.name) << c.text;
        }
    }
    // Only the domain turns into its xn-- form; the local part stays UTF-8.
    EXPECT_EQ(ascii_domain_address("žiga@šola.si"), "žiga@xn--ola-zza.si");
}

TEST(MailHeaders, NoLineBreakFromDataAndLongWordsFolded) {
    // Runs of CR and LF, and other control bytes, each become one space, while a tab is kept. The
    // literal is split after \x01 because a hex escape would otherwise swallow the f.
    EXPECT_EQ(header_safe("a\r\nb\n\nc\rd\te\x01"
                          "f"),
              "a b c d\te f");
    // The second argument is the width already used on the first line; plain ASCII that fits comes
    // back unchanged.
    EXPECT_EQ(header_text("Plain", 9), "Plain");
    const std::string words =
        header_text(std::string(40, 'c') + " \u010d " + std::string(40, 'x'), 9);
    EXPECT_TRUE(words.starts_with("=?UTF-8?B?"));
    std::size_t start = 0;
    for (std::size_t nl; (nl = words.find("\r\n", start)) != std::string::npos; start = nl + 2) {
        // Each line stays within 76 columns, the first one counting the 9 columns passed in. Each
        // continuation starts with a space so readers join it to the header.
        EXPECT_LE(nl - start + (start == 0 ? 9 : 0), 76u);
        EXPECT_EQ(words[nl + 2], ' ');
    }
    EXPECT_EQ(mime_parameter("filename", "a.pdf"), "filename=\"a.pdf\"");
    // A non-ASCII file name uses the filename*= form with its UTF-8 bytes percent-encoded, č
    // giving %C4%8D.
    EXPECT_EQ(mime_parameter("filename", "ra\u010dun.pdf"), "filename*=UTF-8''ra%C4%8Dun.pdf");
}

// Only the exact lowercase "smtp" selects SmtpConfig. A capitalised, padded or empty mode selects
// the relay, which takes the shop name and reply-to trimmed and the current UI language.
TEST(MailConfigOf, ModeAndFields) {
    Settings s;
    s.shop_name = "  Trgovina  ";
    s.mail_reply_to = " info@example.si ";
    s.smtp.host = " smtp.example.si ";
    s.smtp.from_address = "shop@example.si";
    s.smtp.scheme = "TLS";
    for (const char* mode : {"kestrova", "SMTP", "smtp ", ""}) {
        s.mail_mode = mode;
        auto c = mail_config(s);
        ASSERT_TRUE(c && std::holds_alternative<RelayConfig>(*c)) << mode;
        const auto& r = std::get<RelayConfig>(*c);
        EXPECT_EQ(r.from_name, "Trgovina");
        EXPECT_EQ(r.reply_to, "info@example.si");
        EXPECT_EQ(r.lang, "en");
    }
    s.mail_mode = "smtp";
    auto c = mail_config(s);
    ASSERT_TRUE(c && std::holds_alternative<SmtpConfig>(*c));
    // "TLS" comes out as "smtps" and, with no port set here, port 465, while the host is kept
    // untrimmed.
    EXPECT_EQ(std::get<SmtpConfig>(*c).smtp.scheme, "smtps");
    EXPECT_EQ(std::get<SmtpConfig>(*c).smtp.port, 465);
    EXPECT_EQ(std::get<SmtpConfig>(*c).smtp.host, " smtp.example.si ");  // kept as stored

    s.smtp.from_address = "  ";
    EXPECT_EQ(mail_config(s).error(), "E-mail is not configured (Settings \u2192 E-mail)");
    // The error text follows the UI language, so Slovenian changes it.
    set_ui_language("sl");
    EXPECT_NE(mail_config(s).error(), "E-mail is not configured (Settings \u2192 E-mail)");
    // The relay needs neither a shop name nor a reply-to.
    s.mail_mode = "kestrova";
    s.shop_name = "";
    s.mail_reply_to = "";
    auto relay = mail_config(s);
    ASSERT_TRUE(relay);
    EXPECT_EQ(std::get<RelayConfig>(*relay).lang, "sl");
    EXPECT_EQ(std::get<RelayConfig>(*relay).from_name, "");
    // The UI language is reset so later tests compare against English texts.
    set_ui_language("en");
}

TEST(RelayAddress, TheMakersServiceUnlessTestEndpointsAreAllowed) {
    // This program never allows test endpoints, like the window program: the variable is ignored.
    ::setenv("KESTROVA_WEB_BASE", "https://127.0.0.1:1", 1);
    // KESTROVA_WEB_HOST is a string macro joined to the adjacent literals at compile time.
    EXPECT_EQ(relay_url(), "https://" KESTROVA_WEB_HOST "/send_mail.php");
    ::unsetenv("KESTROVA_WEB_BASE");
}

// "pos" and "receipt" give a POS receipt, and only the exact "email" gives an e-mail; any other
// text falls back to a PDF. The e-mail text is read only for "email", where it is trimmed and must
// be a bare address.
TEST(SaleOutputOf, Choices) {
    using K = SaleOutput::Kind;
    struct Case {
        const char* output;
        const char* email;
        K kind;
        const char* address;  // the Email address, or the error text for a failure
        bool ok;
    };
    const Case cases[] = {
        {"pos", "", K::pos, "", true},
        {"receipt", "not an address", K::pos, "", true},
        {"pdf", "", K::pdf, "", true},
        {"EMAIL", "ana@example.si", K::pdf, "", true},
        {"Email", "ana@example.si", K::pdf, "", true},
        {"", "", K::pdf, "", true},
        {"email", "  ana@example.si  ", K::email, "ana@example.si", true},
        {"email", "   ", K::pdf, "Enter a valid e-mail address", false},
        {"email", "Ana <ana@example.si>", K::pdf, "Enter a valid e-mail address", false},
    };
    for (const Case& c : cases) {
        auto r = parse_sale_output(c.output, c.email);
        if (c.ok) {
            ASSERT_TRUE(r) << c.output;
            EXPECT_EQ(*r, (SaleOutput{c.kind, c.address})) << c.output;
        } else {
            ASSERT_FALSE(r) << c.output;
            EXPECT_EQ(r.error(), c.address);
        }
    }
}

// Each test gets a relay-mode shop whose reply-to is padded with spaces, and its own temporary
// folder.
class MailStartOf : public ::testing::Test {
protected:
    Settings settings() {
        Settings s;
        s.shop_name = "Trgovina Čebelica";
        s.currency_symbol = "\u20ac";
        s.mail_mode = "kestrova";
        s.mail_reply_to = " info@example.si ";
        return s;
    }
    test::TempDir dir;
};

TEST_F(MailStartOf, InvoiceMailTextsAndBytesTakenAtStart) {
    const auto pdf = dir / "2025-0007.pdf";
    test::write_file(pdf, "%PDF first");
    // 1234567 is in cents and appears as €12,345.67. The padded recipient is trimmed only in the
    // mail's To, while the notice and the success text keep it as typed.
    MailStart start = plan_invoice_mail(settings(), "2025-0007", 1234567, pdf, " ana@example.si ");
    test::write_file(pdf, "%PDF rewritten later");  // never what the job sends

    EXPECT_EQ(start.notice, (MailNotice{"Sending e-mail to  ana@example.si \u2026", true}));
    ASSERT_TRUE(start.job && start.job->mail);
    const OutgoingMail& m = *start.job->mail;
    EXPECT_EQ(m.to, "ana@example.si");
    EXPECT_EQ(m.subject, "Invoice 2025-0007 \u2013 Trgovina Čebelica");
    EXPECT_EQ(m.body,
              "Hello,\n\nplease find attached invoice 2025-0007 (\u20ac12,345.67).\n\nKind "
              "regards,\nTrgovina Čebelica");
    ASSERT_TRUE(m.attachment);
    EXPECT_EQ(m.attachment->name, "2025-0007.pdf");
    EXPECT_EQ(m.attachment->bytes, "%PDF first");
    EXPECT_EQ(start.job->success_text, "Invoice e-mailed to  ana@example.si ");
    // run_mail_job fills {0} with the error text when sending fails.
    EXPECT_EQ(start.job->failure_template, "E-mail failed: {0}");
}

TEST_F(MailStartOf, ReportMailAndItsFailures) {
    Settings s = settings();
    const auto pdf = dir / "stock-2025-01-31.pdf";
    test::write_file(pdf, "%PDF");
    MailStart start = plan_mail_send(s, pdf, "ana@example.si", "Stock", "Body");
    ASSERT_TRUE(start.job);
    EXPECT_EQ(start.job->success_text, "Report e-mailed to ana@example.si");

    // A missing PDF: the job still starts and ends with one failure notice, nothing sent.
    MailStart missing = plan_mail_send(s, dir / "gone.pdf", "ana@example.si", "Stock", "Body");
    ASSERT_TRUE(missing.job);
    EXPECT_TRUE(missing.notice.ok);
    // The failure notice is the template filled with the read error, which names the path and the
    // system's error text.
    EXPECT_EQ(run_mail_job(*missing.job),
              (MailNotice{"E-mail failed: reading " + (dir / "gone.pdf").string() +
                              ": No such file or directory",
                          false}));

    // Mail not configured: only the configuration error, no job.
    s.mail_mode = "smtp";
    MailStart off = plan_mail_send(s, pdf, "ana@example.si", "Stock", "Body");
    EXPECT_EQ(off.notice, (MailNotice{"E-mail is not configured (Settings \u2192 E-mail)", false}));
    EXPECT_FALSE(off.job);
}

// In relay mode the test mail goes to the trimmed reply-to, with a fixed subject and body and no
// attachment.
TEST_F(MailStartOf, TestMailGoesToTheShopsOwnAddress) {
    Settings s = settings();
    MailStart relay = plan_test_mail(s);
    ASSERT_TRUE(relay.job && relay.job->mail);
    EXPECT_EQ(relay.job->mail->to, "info@example.si");
    EXPECT_EQ(relay.job->mail->subject, "Kestrova \u2013 Test e-mail");
    EXPECT_EQ(relay.job->mail->body, "E-mail settings work.");
    EXPECT_FALSE(relay.job->mail->attachment);
    EXPECT_EQ(relay.notice, (MailNotice{"Sending e-mail to info@example.si\u2026", true}));
    EXPECT_EQ(relay.job->success_text, "Test e-mail sent to info@example.si");

    s.mail_reply_to = "";
    EXPECT_EQ(plan_test_mail(s).notice,
              (MailNotice{"Enter your shop e-mail address (replies go there) to send a test e-mail",
                          false}));
    EXPECT_FALSE(plan_test_mail(s).job);

    // In SMTP mode it goes to the from address exactly as stored, spaces included.
    s.mail_mode = "smtp";
    s.smtp.host = "smtp.example.si";
    s.smtp.from_address = " shop@example.si ";
    MailStart smtp = plan_test_mail(s);
    ASSERT_TRUE(smtp.job && smtp.job->mail);
    EXPECT_EQ(smtp.job->mail->to, " shop@example.si ");
    EXPECT_EQ(smtp.notice.msg, "Sending e-mail to  shop@example.si \u2026");

    set_ui_language("sl");
    MailStart sl = plan_test_mail(s);
    // Restored before the asserts, so a failing one cannot leave Slovenian set for later tests.
    set_ui_language("en");
    ASSERT_TRUE(sl.job && sl.job->mail);
    EXPECT_TRUE(sl.job->mail->subject.starts_with("Kestrova \u2013 "));
    EXPECT_NE(sl.job->mail->subject, "Kestrova \u2013 Test e-mail");
}

}  // namespace
}  // namespace kestrova::mail
