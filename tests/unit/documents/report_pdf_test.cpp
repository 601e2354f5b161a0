// The sales report PDF read back with qpdf, pdffonts and pdftotext: its rows exactly as drawn,
// the currency only in the totals, the sections that come and go, cut names, and the dispatch
// with its labels and translated data errors.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/pdf/report_pdf.h"
#include "i18n/i18n.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

// Builds a three-invoice May report with amounts in cents, so 123456 is expected as "1,234.56". It
// also holds a 40-character seller and a 50-character product to test cutting, "Čaj" to test
// conversion, and a VAT line with rate -1.0 that should come out as "other".
SalesReport period_report() {
    SalesReport r;
    r.from = "2024-05-01";
    r.to = "2024-05-31";
    r.count = 3;
    r.subtotal = 123456;
    r.discount = 0;
    r.net = 100000;
    r.vat = 23456;
    r.total = 123456;
    // Each VAT line is rate, base and VAT; the AMOUNT column expected below is base plus VAT, e.g.
    // 90000 + 19800 = 109800, drawn as "1,098.00".
    r.vat_lines = {{22.0, 90000, 19800}, {9.5, 10000, 950}, {-1.0, 800, 200}};
    r.payments = {{"Card / POS", 2, 100000},
                  {"A payment method with a rather long name indeed", 1, 23456}};
    r.sellers = {{"Ana Novak", 2, 100000}, {std::string(40, 'S'), 1, 23456}};
    r.days = {{"2024-05-03", 2, 100000}, {"2024-05-20", 1, 23456}};
    r.products = {{std::string(50, 'P'), 3, 3000}, {"Čaj", 1, 100}};
    r.first_invoice = "R-1";
    r.last_invoice = "R-3";
    r.fiscal_ok = 2;
    r.fiscal_pending = 1;
    return r;
}

// Collects the text of each run read back from the drawing, in drawing order; scratch is the
// working folder handed to read_drawing.
std::vector<std::string> drawn_lines(const std::filesystem::path& pdf,
                                     const std::filesystem::path& scratch) {
    std::vector<std::string> out;
    for (const auto& t : test::read_drawing(pdf, scratch).texts) out.push_back(t.text);
    return out;
}

// Pads on the right to width w but never cuts, so an expected cell longer than its column must
// already be cut by the caller.
std::string L(std::string s, std::size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
}
// Right-aligns to width w; a longer string is returned whole.
std::string R(const std::string& s, std::size_t w) {
    return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
}
// VAT recap row: a 14-wide label and three 22-wide amounts, 80 characters in all.
std::string vat_row(const char* a, const char* b, const char* c, const char* d) {
    return L(a, 14) + R(b, 22) + R(c, 22) + R(d, 22);
}
// Payment, seller and day rows: a 34-wide name, 8-wide count and 22-wide amount.
std::string tally_row(const std::string& a, const char* b, const char* c) {
    return L(a, 34) + R(b, 8) + R(c, 22);
}
// Product rows use a 46-wide name column in place of the tally's 34.
std::string product_row(const std::string& a, const char* b, const char* c) {
    return L(a, 46) + R(b, 8) + R(c, 22);
}
// Totals rows: a 40-wide label and a 24-wide value.
std::string summary_row(const char* label, const char* value) {
    return L(label, 40) + R(value, 24);
}

// Skips the six characters of "Pages:"; stoi then skips the padding before the number. Returns 0
// when pdfinfo prints no such line.
int pages(const std::filesystem::path& pdf) {
    const std::string info = test::run_tool("pdfinfo " + test::shell_quoted(pdf)).out;
    const auto at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only a whole-line match counts, so a row differing by one space or one cut character is reported
// missing.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// Renders the full period report and reads it back three ways: qpdf for structure, pdffonts for
// the faces used, and the drawn text runs matched line by line.
TEST(SalesReportPdf, PeriodReportRowsAsDrawn) {
    test::TempDir tmp;
    Settings st = test::pdf_shop();
    st.currency_code = "  ";  // blank: "EUR" in the totals
    // With the last argument true the Products section is drawn; the daily test passes false and
    // expects it absent.
    auto path = pdf::render_sales_report_pdf(period_report(), st, tmp.path(), true);
    ASSERT_TRUE(path) << path.error();
    // A period report is named sales-<from>_<to>.pdf inside a reports folder under the data path.
    EXPECT_EQ(*path, tmp.path() / "reports" / "sales-2024-05-01_2024-05-31.pdf");
    EXPECT_EQ(test::run_tool("qpdf --check " + test::shell_quoted(*path)).status, 0);
    const std::string fonts = test::run_tool("pdffonts " + test::shell_quoted(*path)).out;
    // The trailing spaces keep "Helvetica " and "Courier " from being satisfied by the Bold faces
    // alone, so the regular faces must appear too.
    for (const char* f : {"Helvetica ", "Helvetica-Bold", "Courier ", "Courier-Bold"})
        EXPECT_NE(fonts.find(f), std::string::npos) << f << fonts;

    const auto lines = drawn_lines(*path, tmp.path());
    // A short alias so the expected list reads as a table.
    const auto row = summary_row;
    // Only presence is checked, not order. The 47-character payment name is expected whole and
    // overruns its column, while the 40-character seller is expected cut to 34 and the
    // 50-character product to 46.
    const std::vector<std::string> expected = {
        "Sales report",
        "Period: 2024-05-01 - 2024-05-31",
        "Totals",
        row("Number of invoices", "3"),
        row("Invoices", "R-1 - R-3"),
        row("Subtotal", "1,234.56 EUR"),
        row("Discount", "0.00 EUR"),  // no minus sign on zero
        row("Amount excl. VAT", "1,000.00 EUR"),
        row("VAT", "234.56 EUR"),
        row("Total incl. VAT", "1,234.56 EUR"),
        "VAT recap",
        vat_row("RATE", "BASE", "VAT", "AMOUNT"),
        vat_row("22%", "900.00", "198.00", "1,098.00"),
        vat_row("9.5%", "100.00", "9.50", "109.50"),
        vat_row("other", "8.00", "2.00", "10.00"),
        "Payment methods",
        tally_row("Card / POS", "2", "1,000.00"),
        tally_row("A payment method with a rather long name indeed", "1", "234.56"),
        "Sellers",
        tally_row("Ana Novak", "2", "1,000.00"),
        tally_row(std::string(34, 'S'), "1", "234.56"),
        "Fiscal verification",
        row("Confirmed (EOR)", "2"),
        row("Waiting for FURS confirmation", "1"),
        row("Rejected", "0"),
        "By day",
        tally_row("2024-05-03", "2", "1,000.00"),
        tally_row("2024-05-20", "1", "234.56"),
        "Products",
        product_row("Item name", "Qty", "AMOUNT"),
        product_row(std::string(46, 'P'), "3", "30.00"),
        product_row("Caj", "1", "1.00"),
        "Signature: ______________________",
    };
    // Extra drawn lines are not failures here; the empty-report test below counts lines exactly.
    for (const auto& e : expected) EXPECT_TRUE(has(lines, e)) << "missing: [" << e << "]";
    // The tables carry no currency.
    for (const auto& l : lines) {
        if (l.find("EUR") == std::string::npos) continue;
        // Only the five totals rows may carry the currency. "VAT " with its space matches the
        // padded summary label and no table cell.
        EXPECT_TRUE(l.starts_with("Subtotal") || l.starts_with("Discount") ||
                    l.starts_with("Amount excl") || l.starts_with("VAT ") ||
                    l.starts_with("Total incl"))
            << l;
    }
    // pdftotext -layout writes to stdout with "-", giving a second reading independent of
    // read_drawing.
    const std::string text =
        test::run_tool("pdftotext -layout " + test::shell_quoted(*path) + " -").out;
    EXPECT_NE(text.find("0.00 EUR"), std::string::npos);
    EXPECT_EQ(text.find("-0.00"), std::string::npos);
    // The VAT line with a negative rate must appear under the "other" label.
    EXPECT_NE(text.find("other"), std::string::npos);
}

TEST(SalesReportPdf, DailyEmptyAndWithoutProducts) {
    test::TempDir tmp;
    Settings st = test::pdf_shop();
    SalesReport r = period_report();
    // With from equal to to the report becomes daily: a daily-<date>.pdf name, the "Daily sales
    // report" heading and "Date:" in place of "Period:".
    r.to = r.from;
    // A nonzero discount is drawn with a minus sign: 1234 becomes "-12.34 EUR".
    r.discount = 1234;
    auto path = pdf::render_sales_report_pdf(r, st, tmp.path(), false);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->filename(), "daily-2024-05-01.pdf");
    auto lines = drawn_lines(*path, tmp.path());
    EXPECT_TRUE(has(lines, summary_row("Discount", "-12.34 EUR")));
    EXPECT_TRUE(has(lines, "Daily sales report"));
    EXPECT_TRUE(has(lines, "Date: 2024-05-01"));
    EXPECT_FALSE(has(lines, "By day"));  // even with days listed
    EXPECT_FALSE(has(lines, "Products"));

    // No sales: zero amounts with the code, no "Invoices" row, the VAT recap heading alone,
    // empty payments and sellers, no fiscal section.
    SalesReport empty;
    // Two different dates keep the empty report a period report, with every amount left at zero.
    empty.from = "2024-06-01";
    empty.to = "2024-06-02";
    path = pdf::render_sales_report_pdf(empty, st, tmp.path(), true);
    ASSERT_TRUE(path) << path.error();
    lines = drawn_lines(*path, tmp.path());
    const std::vector<std::string> expected = {
        "Sales report",
        "Totals",
        summary_row("Number of invoices", "0"),
        summary_row("Subtotal", "0.00 EUR"),
        summary_row("Discount", "0.00 EUR"),
        "VAT recap",
        vat_row("RATE", "BASE", "VAT", "AMOUNT"),
        "Payment methods",
        "Sellers",
        "Signature: ______________________",
    };
    // Ten expected entries plus the seven others make exactly 17 runs, so any stray row or section
    // fails.
    EXPECT_EQ(lines.size(), expected.size() + 7);  // + shop, tax number, subtitle, time, 3 totals
    for (const auto& e : expected) EXPECT_TRUE(has(lines, e)) << "missing: [" << e << "]";
    // starts_with catches these labels at any padding; "Number of invoices" does not start with
    // "Invoices", so it is not caught.
    for (const char* absent : {"Invoices", "Fiscal verification", "By day", "Products"})
        for (const auto& l : lines) EXPECT_FALSE(l.starts_with(absent)) << l;
}

TEST(SalesReportPdf, LongReportContinuesOnNewPages) {
    test::TempDir tmp;
    SalesReport r = period_report();
    // Adds 400 products to the two already there, 402 product rows in all, forcing the list across
    // pages.
    for (int i = 0; i < 400; ++i) r.products.push_back({"Item " + std::to_string(i), 1, 100});
    auto path = pdf::render_sales_report_pdf(r, test::pdf_shop(), tmp.path(), true);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test::run_tool("qpdf --check " + test::shell_quoted(*path)).status, 0);
    EXPECT_GE(pages(*path), 7);
    // The products heading is drawn once.
    int headings = 0;
    // The bool adds 0 or 1 per run, so continuation pages must not repeat the heading.
    for (const auto& l : drawn_lines(*path, tmp.path())) headings += l == "Products";
    EXPECT_EQ(headings, 1);
}

TEST(ReportDispatch, LabelsAndErrors) {
    test::TempDir tmp;
    // Records each range the dispatcher asks the source for.
    std::vector<std::pair<std::string, std::string>> asked;
    pdf::ReportSources sources;
    sources.sales = [&](std::string_view from, std::string_view to) -> Result<SalesReport> {
        asked.emplace_back(from, to);
        // Fails with the English message; the dispatcher is expected to return it as tr gives it
        // (see below).
        if (from == "bad") return fail("Date must be in the format YYYY-MM-DD");
        SalesReport r;
        // The source orders the dates, so the reversed request in the second case still yields
        // sales-2024-05-01_2024-05-31.pdf. The file name follows the report's dates, not the
        // request's.
        r.from = std::min(std::string(from), std::string(to));
        r.to = std::max(std::string(from), std::string(to));
        return r;
    };
    const Settings st = test::pdf_shop();
    struct Case {
        pdf::ReportRequest request;
        const char* file;
        const char* label;
    };
    // Requests hold kind, from, to, an optional date and a flag. The third case shows that "Stock"
    // with a capital letter stays a sales report and that its date is ignored.
    const std::vector<Case> cases = {
        {{"sales", "2024-05-03", "2024-05-03", std::nullopt, true},
         "daily-2024-05-03.pdf",
         "Daily sales report 2024-05-03"},
        {{"sales", "2024-05-31", "2024-05-01", std::nullopt, true},
         "sales-2024-05-01_2024-05-31.pdf",
         "Sales report 2024-05-01 \u2013 2024-05-31"},
        {{"Stock", "2024-05-03", "2024-05-03", "2024-01-01", false},
         "daily-2024-05-03.pdf",
         "Daily sales report 2024-05-03"},
    };
    // ui_language is shared state; it is reset after the loop so later tests start at 0.
    for (std::uint8_t lang : {0, 1}) {
        ui_language.store(lang);
        for (const Case& c : cases) {
            auto made = pdf::render_report_pdf(st, tmp.path(), sources, c.request);
            ASSERT_TRUE(made) << made.error();
            EXPECT_EQ(made->path, tmp.path() / "reports" / c.file);
            std::string label = c.label;
            // For language 1 the English heading is swapped for tr's result and must differ from
            // it, proving the language switch reaches the label.
            if (lang == 1) {
                const std::string en =
                    label.starts_with("Daily") ? "Daily sales report" : "Sales report";
                // substr keeps the dates after the heading, e.g. " 2024-05-03".
                label = std::string(tr(en)) + label.substr(en.size());
                EXPECT_NE(label, c.label);
            }
            EXPECT_EQ(made->label, label);
        }
        auto bad = pdf::render_report_pdf(st, tmp.path(), sources,
                                          {"sales", "bad", "2024-05-01", std::nullopt, true});
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), tr("Date must be in the format YYYY-MM-DD"));
    }
    // Restores the default language for other tests.
    ui_language.store(0);
}

namespace {

// The first row is received 10, sold 3, written off 1, balance 6, stock 5, price 120 and value
// 720, drawn as "7.20". The second row has no code and a balance of 0 - 2 - 0 = -2.
StockReport stock_report(bool today) {
    StockReport r;
    r.date = "2024-05-03";
    r.is_today = today;
    r.rows = {
        {1, "6150000000001", "Čokolada s lešniki in rozinami 100 g", "kos", 10, 3, 1, 6, 5, 120,
         720},
        {2, "", "Tea", "kg", 0, 2, 0, -2, -2, 0, 0},
    };
    r.total_received = 10;
    r.total_sold = 5;
    r.total_written_off = 1;
    r.total_value = 720;
    return r;
}

// The column widths are 14+24+4+8+8+8+8+8+11 = 93, plus eight separating spaces, giving the
// 101-character rule.
std::string stock_line(const std::string& code, const std::string& name, const std::string& unit,
                       const char* rec, const char* sold, const char* wo, const char* bal,
                       const char* stock, const char* value) {
    return L(code, 14) + " " + L(name, 24) + " " + L(unit, 4) + " " + R(rec, 8) + " " + R(sold, 8) +
           " " + R(wo, 8) + " " + R(bal, 8) + " " + R(stock, 8) + " " + R(value, 11);
}

// The note, wrapped to the table's width.
const char* const kNote[] = {
    "Value = balance x last purchase price. \"Stock\" is the current stock stored on the product "
    "(includes manual",
    "corrections).",
};

}  // namespace

TEST(StockReportPdf, RowsOfAPastDayAndOfToday) {
    test::TempDir tmp;
    // "Written off" wraps within its column; no heading is cut.
    const std::string heading = stock_line("Code", "Item name", "Unit", "Received", "Sold",
                                           "Written", "Balance", "Stock", "Value");
    const std::string heading2 = stock_line("", "", "", "", "", "off", "", "", "");
    // The total balance 4 equals both 10 - 5 - 1 and 6 + (-2).
    const std::string total = stock_line("", "TOTAL:", "", "10", "5", "1", "4", "", "7.20");
    // The Stock column is filled only for today's report, and only then does the subtitle say
    // "(today)".
    for (bool today : {false, true}) {
        auto path = pdf::render_stock_report_pdf(stock_report(today), test::pdf_shop(), tmp.path());
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, tmp.path() / "reports" / "stock-2024-05-03.pdf");
        EXPECT_EQ(test::run_tool("qpdf --check " + test::shell_quoted(*path)).status, 0);
        const auto lines = drawn_lines(*path, tmp.path());
        const std::vector<std::string> expected = {
            "Stock report",
            today ? "State on 2024-05-03 (today)" : "State on 2024-05-03",
            "Received - sold - written off",
            heading,
            heading2,
            stock_line("6150000000001", "Cokolada s lesniki in ro", "kos", "10", "3", "1", "6",
                       today ? "5" : "", "7.20"),
            stock_line("", "Tea", "kg", "0", "2", "0", "-2", today ? "-2" : "", "0.00"),
            std::string(101, '-'),
            total,
            kNote[0],
            kNote[1],
        };
        for (const auto& e : expected)
            EXPECT_TRUE(has(lines, e)) << today << " missing: [" << e << "]";
    }
    // Without rows: heading, rule, a total of zeros and the note.
    StockReport empty;
    // The date must be set even for an empty report, since it forms the file name.
    empty.date = "2024-01-01";
    auto path = pdf::render_stock_report_pdf(empty, test::pdf_shop(), tmp.path());
    ASSERT_TRUE(path) << path.error();
    const auto lines = drawn_lines(*path, tmp.path());
    for (const auto& e : {heading, heading2, std::string(101, '-'),
                          stock_line("", "TOTAL:", "", "0", "0", "0", "0", "", "0.00"),
                          std::string(kNote[0]), std::string(kNote[1])})
        EXPECT_TRUE(has(lines, e)) << "missing: [" << e << "]";
}

TEST(StockReportPdf, TwentyThousandRowsGetPagesAndLayers) {
    test::TempDir tmp;
    StockReport r;
    r.date = "2024-05-03";
    r.is_today = true;
    // Codes run from 6150000000001 to 6150000020000, so each starts with "615" and is counted
    // below.
    for (int i = 1; i <= 20000; ++i) {
        r.rows.push_back({i, std::to_string(6150000000000 + i), "Product " + std::to_string(i),
                          "kos", 10, 3, 1, 6, 6, 100, 600});
        r.total_received += 10;
        r.total_sold += 3;
        r.total_written_off += 1;
        r.total_value += 600;
    }
    auto path = pdf::render_stock_report_pdf(r, test::pdf_shop(), tmp.path());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(test::run_tool("qpdf --check " + test::shell_quoted(*path)).status, 0);
    // 20,000 rows of 4.2 mm below a header: about 330 pages, each its own layer.
    const int n = pages(*path);
    EXPECT_GT(n, 320);
    EXPECT_LT(n, 345);
    const auto drawn = test::read_drawing(*path, tmp.path());
    // The test reads probe-qdf.pdf from the scratch folder it handed to read_drawing.
    const std::string qdf = file_bytes(tmp.path() / "probe-qdf.pdf");
    // A layer named for the last page exists and none for the page after it.
    EXPECT_NE(qdf.find("/Name (Page " + std::to_string(n) + ")"), std::string::npos);
    EXPECT_EQ(qdf.find("/Name (Page " + std::to_string(n + 1) + ")"), std::string::npos);
    int rows = 0;
    for (const auto& t : drawn.texts) {
        rows += t.text.starts_with("615");
        // No text run lies below y = 20 on any page.
        EXPECT_GE(t.y, 20.0f) << t.text;
    }
    EXPECT_EQ(rows, 20000);
    // The totals follow 20000 rows: 200000 received, 60000 sold, 20000 written off, a balance of
    // 120000 and 20000 × 600 = 12,000,000 cents.
    EXPECT_TRUE(drawn.find(
        stock_line("", "TOTAL:", "", "200000", "60000", "20000", "120000", "", "120,000.00")));
}

TEST(ReportDispatch, StockKindIsExactlyStock) {
    test::TempDir tmp;
    std::vector<std::optional<std::string>> dates;
    pdf::ReportSources sources;
    sources.sales = [](std::string_view from, std::string_view to) -> Result<SalesReport> {
        SalesReport r;
        r.from = from;
        r.to = to;
        return r;
    };
    // Records each date asked for. With no date it reports a fixed date flagged as today.
    sources.stock = [&](const std::optional<std::string>& date) -> Result<StockReport> {
        dates.push_back(date);
        if (date && *date == "bad") return fail("Date must be in the format YYYY-MM-DD");
        StockReport r;
        r.date = date.value_or("2026-12-14");
        r.is_today = !date;
        return r;
    };
    for (std::uint8_t lang : {0, 1}) {
        ui_language.store(lang);
        // Kind "stock" reaches the stock source with no date; the from and to values "x" and "y"
        // are not used.
        auto made = pdf::render_report_pdf(test::pdf_shop(), tmp.path(), sources,
                                           {"stock", "x", "y", std::nullopt, true});
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->path, tmp.path() / "reports" / "stock-2026-12-14.pdf");
        EXPECT_EQ(made->label, std::string(tr("Stock report")) + " 2026-12-14");
        auto bad = pdf::render_report_pdf(test::pdf_shop(), tmp.path(), sources,
                                          {"stock", "", "", "bad", false});
        EXPECT_EQ(bad.error(), tr("Date must be in the format YYYY-MM-DD"));
        // "Stock" and " stock" are sales reports.
        for (const char* kind : {"Stock", " stock", "stock "}) {
            made = pdf::render_report_pdf(test::pdf_shop(), tmp.path(), sources,
                                          {kind, "2024-05-03", "2024-05-03", std::nullopt, true});
            ASSERT_TRUE(made) << made.error();
            EXPECT_EQ(made->path.filename(), "daily-2024-05-03.pdf") << kind;
        }
    }
    ui_language.store(0);
    // Two calls per language, one with no date and one with "bad". None of the three near-miss
    // kinds reached the stock source.
    EXPECT_EQ(dates.size(), 4u);

    // A report whose dates would leave the reports folder is refused; nothing is written.
    SalesReport odd;
    // These dates would put the file outside the reports folder, so the render must fail.
    odd.from = "../x";
    odd.to = "../x";
    EXPECT_FALSE(pdf::render_sales_report_pdf(odd, test::pdf_shop(), tmp.path() / "d", true));
    StockReport odd_stock;
    odd_stock.date = "a/b";
    EXPECT_FALSE(pdf::render_stock_report_pdf(odd_stock, test::pdf_shop(), tmp.path() / "d"));
    // The refusal comes before any folder is made; not even "d" exists.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "d"));
}
