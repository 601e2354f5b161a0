// report_pdf and report_email through the dispatcher on a real database file: which report a
// kind means, the file names and titles in both languages, the opener, the address check before
// anything is written, unusable mail settings, and the mail as the SMTP test server receives it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../documents/pdf_fixtures.h"
#include "../documents/smtp_stand_in.h"
#include "core/refresh.h"
#include "documents/pdf/pdf_text.h"
#include "i18n/i18n.h"
#include "models/dates.h"
#include "output_fixture.h"
#include "platform/opener.h"
#include "support.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// Fixture with two sales stored in May 2024, each with one Tea line: one on the 3rd sold by Ana
// for cash, one on the 20th with no seller, paid by card. The base fixture supplies s, the paths
// opened, the refuse_open switch and toasts.
class ReportOutput : public test::OutputTest<test::Backend> {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        s.exec(
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, "
            "change_due, payment_method, created_at, prices_incl, seller_name) VALUES "
            "(1, 'R-1', 'x', 1220, 0, 220, 1220, 1220, 0, 'Cash', '2024-05-03 10:00:00', 1, 'Ana'),"
            "(2, 'R-2', 'x', 610, 0, 110, 610, 610, 0, 'Card / POS', '2024-05-20 10:00:00', 1, "
            "NULL);"
            "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal, vat_rate) "
            "VALUES "
            "(1, 1, 'Tea', 1220, 1, 1220, 22), (2, 1, 'Tea', 610, 1, 610, 22);");
        // Drains anything queued for the page while seeding, so tests that expect an empty queue
        // see only what their own calls produce.
        s.shell->take();
    }
    // Puts the language back to English even when an assertion ended the test early, so the next
    // test does not inherit the other language.
    void TearDown() override { ui_language.store(0); }

    // Names in the reports folder, sorted so comparisons do not depend on directory order. No
    // folder gives an empty list rather than an error.
    std::vector<std::string> report_files() {
        std::vector<std::string> out;
        if (!std::filesystem::exists(s.dir / "reports")) return out;
        for (const auto& e : std::filesystem::directory_iterator(s.dir / "reports"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The date is pasted in raw, so callers pass null or an already quoted string. The e-mail
    // calls replace the opening brace with one that starts an email member.
    static std::string args(std::string_view kind, std::string_view from, std::string_view to,
                            std::string_view date = "null", bool products = true) {
        return "{\"kind\":\"" + std::string(kind) + "\",\"from\":\"" + std::string(from) +
               "\",\"to\":\"" + std::string(to) + "\",\"date\":" + std::string(date) +
               ",\"products\":" + (products ? "true" : "false") + "}";
    }
};

// Reads the Title line as pdfinfo prints it, without the padding after the label. A PDF without a
// title gives an empty string.
std::string pdf_title(const std::filesystem::path& pdf) {
    const auto info = test::run_tool("pdfinfo " + test::shell_quoted(pdf)).out;
    const auto at = info.find("Title:");
    if (at == std::string::npos) return {};
    const auto end = info.find('\n', at);
    std::string t = info.substr(at + 6, end - at - 6);
    return t.substr(t.find_first_not_of(' '));
}

// The PDF's text with its layout kept, written by pdftotext to standard output and returned as the
// tool's output.
std::string layout_text(const std::filesystem::path& pdf) {
    return test::run_tool("pdftotext -layout " + test::shell_quoted(pdf) + " -").out;
}

}  // namespace

TEST_F(ReportOutput, KindsNamesAndTitlesInBothLanguages) {
    struct Case {
        const char* kind;
        const char* from;
        const char* to;
        const char* file;
        const char* title;
        const char* subtitle;  // English
    };
    // Equal dates make a daily report, and the swapped period is put in order in both the file
    // name and the subtitle. Both "Stock" with a capital and the empty kind give a sales report.
    // Cases two and four write the same file.
    const std::vector<Case> cases = {
        {"sales", "2024-05-03", "2024-05-03", "daily-2024-05-03.pdf", "Daily sales report",
         "Date: 2024-05-03"},
        {"sales", "2024-05-31", "2024-05-01", "sales-2024-05-01_2024-05-31.pdf", "Sales report",
         "Period: 2024-05-01 - 2024-05-31"},
        {"Stock", "2024-05-20", "2024-05-20", "daily-2024-05-20.pdf", "Daily sales report",
         "Date: 2024-05-20"},
        {"", "2024-05-01", "2024-05-31", "sales-2024-05-01_2024-05-31.pdf", "Sales report",
         "Period: 2024-05-01 - 2024-05-31"},
    };
    // File names are the same in both languages; only the title and the subtitle change with the
    // language.
    for (std::uint8_t lang : {0, 1}) {
        ui_language.store(lang);
        for (const Case& c : cases) {
            opened.clear();
            auto a = s.call("report_pdf", args(c.kind, c.from, c.to));
            ASSERT_TRUE(a && a->ok) << c.file << ": " << a->text;
            EXPECT_EQ(a->text, "null");
            const auto file = s.dir / "reports" / c.file;
            EXPECT_EQ(opened, (std::vector<std::string>{file.string()}));
            EXPECT_EQ(pdf_title(file), pdf::pdf_text(tr(c.title))) << c.file;
            std::string subtitle = c.subtitle;
            // For language 1 the expected subtitle comes from the translated format, with the
            // period in order. It must differ from the English text, so an untranslated subtitle
            // fails the check.
            if (lang == 1) {
                const bool daily = std::string_view(c.from) == c.to;
                const std::string first = std::min<std::string>(c.from, c.to);
                const std::string last = std::max<std::string>(c.from, c.to);
                subtitle = pdf::pdf_text(daily ? tr_fmt("Date: {0}", {c.from})
                                               : tr_fmt("Period: {0} – {1}", {first, last}));
                EXPECT_NE(subtitle, c.subtitle);
            }
            EXPECT_NE(layout_text(file).find(subtitle), std::string::npos) << c.file;
        }
    }
    ui_language.store(0);
    // Three distinct names: the two period cases wrote one file, overwritten in both languages.
    EXPECT_EQ(report_files(),
              (std::vector<std::string>{"daily-2024-05-03.pdf", "daily-2024-05-20.pdf",
                                        "sales-2024-05-01_2024-05-31.pdf"}));
    // Nothing queued, no refresh.
    EXPECT_TRUE(s.shell->take().empty());
}

TEST_F(ReportOutput, FailuresOfTheReportAndOfTheOpener) {
    // A report error arrives translated; nothing is written or opened.
    ui_language.store(1);
    // February 30 is refused before anything is written, so no reports folder appears and nothing
    // is opened.
    auto a = s.call("report_pdf", args("sales", "2024-02-30", "2024-05-03"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, tr("Date must be in the format YYYY-MM-DD"));
    ui_language.store(0);
    EXPECT_TRUE(report_files().empty());
    EXPECT_TRUE(opened.empty());

    // The opener's error is the reply and the file stays.
    refuse_open = true;
    a = s.call("report_pdf", args("sales", "2024-05-03", "2024-05-03"));
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "no desktop here");
    EXPECT_EQ(report_files(), (std::vector<std::string>{"daily-2024-05-03.pdf"}));

    // report_email refreshes whatever the outcome: a message queued before arrives.
    queue_toast(s.core(), "queued before", true);
    // The date error comes back in English because the language was set back to 0 above. The toast
    // queued before the call still arrives, which shows the refresh ran on failure.
    a = s.call(
        "report_email",
        args("sales", "2024-05-03", "2024-02-30").replace(0, 1, "{\"email\":\"ana@example.si\","));
    EXPECT_EQ(a->text, "Date must be in the format YYYY-MM-DD");
    EXPECT_EQ(toasts(1), (std::vector<std::string>{"{\"ok\":true,\"msg\":\"queued before\"}"}));

    // A folder that cannot be made: the system's text, untranslated.
    std::filesystem::remove_all(s.dir / "reports");
    // A plain file where the folder should be makes creating the folder fail. The reply is the
    // system's non-empty text, and nothing is opened.
    test::write_file(s.dir / "reports", "not a folder");
    refuse_open = false;
    a = s.call("report_pdf", args("sales", "2024-05-03", "2024-05-03"));
    EXPECT_FALSE(a->ok);
    EXPECT_FALSE(a->text.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(ReportOutput, AddressCheckedFirstAndUnusableMailStillWritesThePdf) {
    // An incomplete address, blanks only and a display-name form are all refused before any report
    // is made. No reports folder exists afterwards and nothing is queued.
    for (const char* to : {"ana@", "  ", "Ana <ana@example.si>"}) {
        auto a =
            s.call("report_email", args("sales", "2024-05-03", "2024-05-03")
                                       .replace(0, 1, "{\"email\":\"" + std::string(to) + "\","));
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok) << to;
        EXPECT_EQ(a->text, "Invalid e-mail address") << to;
    }
    EXPECT_FALSE(std::filesystem::exists(s.dir / "reports"));
    EXPECT_TRUE(s.shell->take().empty());

    // SMTP mode with empty SMTP settings cannot send, yet the command itself succeeds. The PDF is
    // on disk, and the failure arrives as a single toast with ok false.
    s.core().settings.mail_mode = "smtp";
    s.core().settings.smtp = SmtpSettings{};
    auto a =
        s.call("report_email",
               args("sales", "2024-05-03", "2024-05-03").replace(0, 1, "{\"email\":\"a@b.si\","));
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_TRUE(std::filesystem::exists(s.dir / "reports" / "daily-2024-05-03.pdf"));
    const auto seen = toasts(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("\"ok\":false"), std::string::npos) << seen[0];
}

TEST_F(ReportOutput, EmailAtTheSmtpServer) {
    ASSERT_TRUE(mail_through_plain_smtp());
    auto a = s.call("report_email", args("sales", "2024-05-03", "2024-05-03")
                                        .replace(0, 1, "{\"email\":\" ana@example.si \","));
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(a->text, "null");
    // The attachment is the file as it was when the command ran: a report of the same name
    // written at once afterwards does not change what is sent.
    const auto pdf = s.dir / "reports" / "daily-2024-05-03.pdf";
    // Snapshot of the PDF that was sent. The sale's total is then changed and the report
    // rewritten, so the file must differ, and the later hex check proves the attachment is this
    // snapshot.
    const std::string sent_bytes = test::read_file(pdf);
    s.exec("UPDATE sales SET total = 9999 WHERE id = 1");
    ASSERT_TRUE(s.call("report_pdf", args("sales", "2024-05-03", "2024-05-03"))->ok);
    ASSERT_NE(test::read_file(pdf), sent_bytes);
    // One toast when sending starts and one when it is done, both naming the trimmed address.
    EXPECT_EQ(toasts(2), (std::vector<std::string>{
                             "{\"ok\":true,\"msg\":\"Sending e-mail to ana@example.si\u2026\"}",
                             "{\"ok\":true,\"msg\":\"Report e-mailed to ana@example.si\"}"}));

    // The SMTP test server stores message n as tmp/smtp/n.eml; checked_mail returns it parsed,
    // including a list of defects.
    auto mail = [&](int n) {
        return test::checked_mail(tmp / "smtp" / (std::to_string(n) + ".eml"));
    };
    auto parsed = mail(1);
    EXPECT_EQ(parsed["defects"], nlohmann::json::array());
    // The subject is the report label, then an en dash, then the shop name.
    EXPECT_EQ(parsed["subject"], "Daily sales report 2024-05-03 \u2013 Corner Shop");
    EXPECT_EQ(parsed["to_addr"], "ana@example.si");
    ASSERT_EQ(parsed["parts"].size(), 2u);
    EXPECT_EQ(parsed["parts"][0]["text"],
              "Hello,\n\nplease find attached: Daily sales report 2024-05-03.\n\nKind "
              "regards,\nCorner Shop");
    EXPECT_EQ(parsed["parts"][1]["type"], "application/pdf");
    EXPECT_EQ(parsed["parts"][1]["filename"], "daily-2024-05-03.pdf");
    EXPECT_EQ(parsed["parts"][1]["hex"], test::hex_of(sent_bytes));

    // In Slovenian: the title words and the body from the table, the file name unchanged.
    ui_language.store(1);
    // Clears the queue before the second send, so the toasts read after it belong to that send
    // only.
    s.shell->take();
    // "Stock" with swapped dates gives a sales report for the period in order, as in the first
    // test.
    a = s.call(
        "report_email",
        args("Stock", "2024-05-31", "2024-05-01").replace(0, 1, "{\"email\":\"ana@example.si\","));
    ASSERT_TRUE(a && a->ok) << a->text;
    // Drains this send's two toasts; their text is not checked again.
    toasts(2);
    parsed = mail(2);
    const std::string label = std::string(tr("Sales report")) + " 2024-05-01 \u2013 2024-05-31";
    EXPECT_EQ(parsed["subject"], label + " \u2013 Corner Shop");
    EXPECT_EQ(parsed["parts"][0]["text"],
              tr_fmt("Hello,\n\nplease find attached: {0}.\n\nKind regards,\n{1}",
                     {label, "Corner Shop"}));
    EXPECT_EQ(parsed["parts"][1]["filename"], "sales-2024-05-01_2024-05-31.pdf");
    // The translated title must really differ from English; otherwise the Slovenian checks above
    // would pass on English text.
    EXPECT_NE(std::string(tr("Sales report")), "Sales report");
}

TEST_F(ReportOutput, StockOfTodayAndOfAPastDay) {
    // Stock reports are named by today's local date unless a date is given.
    const std::string today = local_today_text();
    for (std::uint8_t lang : {0, 1}) {
        ui_language.store(lang);
        // from, to and products make no difference to the stock report.
        for (const std::string& a : {args("stock", "", "", "null", false),
                                     args("stock", "2024-05-01", "2024-05-31", "null", true)}) {
            opened.clear();
            auto r = s.call("report_pdf", a);
            ASSERT_TRUE(r && r->ok) << r->text;
            // Both argument sets give the same file and the "(today)" subtitle.
            const auto file = s.dir / "reports" / ("stock-" + today + ".pdf");
            EXPECT_EQ(opened, (std::vector<std::string>{file.string()}));
            EXPECT_EQ(pdf_title(file), pdf::pdf_text(tr("Stock report")));
            EXPECT_NE(
                layout_text(file).find(pdf::pdf_text(tr_fmt("State on {0} (today)", {today}))),
                std::string::npos);
        }
        // The date is trimmed and names a past-day stock report, whose subtitle has no "(today)".
        auto r = s.call("report_pdf", args("stock", "", "", "\" 2024-01-01 \""));
        ASSERT_TRUE(r && r->ok) << r->text;
        const auto past = s.dir / "reports" / "stock-2024-01-01.pdf";
        EXPECT_EQ(opened.back(), past.string());
        EXPECT_NE(layout_text(past).find(pdf::pdf_text(tr_fmt("State on {0}", {"2024-01-01"}))),
                  std::string::npos);
        // A dotted date is refused with the date-format message in the current language.
        r = s.call("report_pdf", args("stock", "", "", "\"01.03.2025\""));
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->text, tr("Date must be in the format YYYY-MM-DD"));
    }
    ui_language.store(0);
    // Two languages and three successful calls each wrote only these two files, each overwritten.
    EXPECT_EQ(report_files(),
              (std::vector<std::string>{"stock-2024-01-01.pdf", "stock-" + today + ".pdf"}));

    // Unusable mail: the stock report is still written and the reason is the toast.
    std::filesystem::remove_all(s.dir / "reports");
    s.shell->take();
    s.core().settings.mail_mode = "smtp";
    s.core().settings.smtp = SmtpSettings{};
    // Unusable mail again, now for a stock report: the file is written with today's name and the
    // failure is the single toast.
    auto r = s.call("report_email",
                    args("stock", "", "", "null", false).replace(0, 1, "{\"email\":\"a@b.si\","));
    ASSERT_TRUE(r && r->ok) << r->text;
    EXPECT_EQ(report_files(), (std::vector<std::string>{"stock-" + today + ".pdf"}));
    const auto seen = toasts(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("\"ok\":false"), std::string::npos) << seen[0];
}
