// Product codes on the documents that print them (goods received note, write-off, stock report),
// read back with pdftotext: EAN-13 and GTIN-14 codes that differ only in their last digit come
// back whole and apart, a longer code is cut with "~", and every word stays inside the page's
// margins. The stock report's column headings come back whole and its note within the margin.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "documents/pdf/grn_pdf.h"
#include "documents/pdf/pdf_text.h"
#include "documents/pdf/report_pdf.h"
#include "documents/pdf/writeoff_pdf.h"
#include "i18n/i18n.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

using test::run_tool;
using test::shell_quoted;

// Each pair differs only in its last character. If a code loses or merges its final digit, one
// code of the pair goes missing or shows up twice, and the per-code counts below catch that.
const std::vector<std::string> kWholeCodes = {"3830000000001", "3830000000002", "38300000000011",
                                              "38300000000012"};
// The cut form keeps the first 13 characters and adds "~", 14 in all. For example, 20 characters
// "12345678901234567890" become "1234567890123~".
const std::string kLongCode = "12345678901234567890";
const std::string kLongCodeCut = "1234567890123~";

// Every document gets five rows: the four whole codes in order, then the long one last.
std::vector<std::string> all_codes() {
    std::vector<std::string> codes = kWholeCodes;
    codes.push_back(kLongCode);
    return codes;
}

// Holds one word box from pdftotext -bbox, in points. yMax is matched but not kept, and page
// counts from 1 in the order the pages appear.
struct Word {
    int page = 0;
    float x_min = 0, y_min = 0, x_max = 0;
    std::string text;
};
// page_width is overwritten by each page line, so after parsing it holds the last page's width,
// which is used for every word.
struct Layout {
    float page_width = 0;
    std::vector<Word> words;
};

// "&amp;" is replaced last, so an escaped entity such as "&amp;lt;" comes out as the text "&lt;"
// rather than "<". Each entity is replaced everywhere before the next is tried.
std::string unescape(std::string s) {
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                    {"&lt;", "<"},
                                    {"&gt;", ">"},
                                    {"&apos;", "'"},
                                    {"&amp;", "&"}})
        for (std::size_t at; (at = s.find(entity)) != std::string::npos;)
            s.replace(at, entity.size(), c);
    return s;
}

// pdftotext -bbox: every word with its box in points, y from the top of the page.
Layout words_of(const std::filesystem::path& pdf) {
    // Writing to "-" sends the bbox document to standard output. The parser below reads it a line
    // at a time, so each page and word tag must sit on its own line.
    const std::string html = run_tool("pdftotext -bbox " + shell_quoted(pdf) + " -").out;
    Layout out;
    const std::regex page(R"re(<page width="([0-9.]+)")re");
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    std::istringstream lines(html);
    std::string line;
    // Page numbers come from counting page tags; a word before any page tag would keep page 0.
    int page_no = 0;
    std::smatch m;
    while (std::getline(lines, line)) {
        // The page pattern is tried first, so a line is taken as a page or a word, never both.
        if (std::regex_search(line, m, page)) {
            ++page_no;
            out.page_width = std::stof(m[1]);
        } else if (std::regex_search(line, m, word)) {
            out.words.push_back(
                {page_no, std::stof(m[1]), std::stof(m[2]), std::stof(m[3]), unescape(m[4])});
        }
    }
    return out;
}

// Counts exact whole-word matches only, so a code embedded in a longer word does not count.
int count(const Layout& l, const std::string& text) {
    int n = 0;
    for (const Word& w : l.words) n += w.text == text;
    return n;
}

// Returns the first match in pdftotext's reading order, or nullptr when the word is absent.
const Word* find(const Layout& l, const std::string& text) {
    for (const Word& w : l.words)
        if (w.text == text) return &w;
    return nullptr;
}

// One document under test. render takes the data folder and returns the written PDF, or an empty
// path after a non-fatal failure has been recorded.
struct Document {
    const char* name;
    float right_margin_mm;  // the header's right edge: the logo's
    std::function<std::filesystem::path(const std::filesystem::path& data)> render;
};

// All lines share name, unit and amounts, so only the code column differs between rows. The note
// is written under data/"grn".
std::filesystem::path grn(const std::filesystem::path& data) {
    GrnHeader h;
    h.number = "2026-0001";
    h.date = "2026-03-02";
    std::vector<GrnLine> lines;
    for (const std::string& c : all_codes())
        lines.push_back(GrnLine{1, c, "Mleko 1 l", "kos", 2, 258, 30, 9.5});
    auto p = render_grn_pdf(h, lines, "Corner Shop", data / "grn");
    EXPECT_TRUE(p) << p.error();
    return p ? *p : std::filesystem::path{};
}

// Same lines as the goods received note but with the write-off's own fields, written directly into
// the data folder with the shared test shop.
std::filesystem::path writeoff(const std::filesystem::path& data) {
    WriteoffHeader h;
    h.number = "2026-0007";
    h.date = "2026-03-02";
    h.reason = "breakage";
    std::vector<WriteoffLine> lines;
    for (const std::string& c : all_codes())
        lines.push_back(WriteoffLine{1, c, "Mleko 1 l", "kos", 1, 129});
    auto p = render_writeoff_pdf(h, lines, test::pdf_shop(), data);
    EXPECT_TRUE(p) << p.error();
    return p ? *p : std::filesystem::path{};
}

// Rows get ids 1 to 5 by pre-increment. The totals are five times the row values 10, 3, 1 and 720,
// giving 50, 15, 5 and 3600.
StockReport stock_report() {
    StockReport r;
    r.date = "2024-05-03";
    r.is_today = true;
    std::int64_t id = 0;
    for (const std::string& c : all_codes())
        r.rows.push_back({++id, c, "Mleko 1 l", "kos", 10, 3, 1, 6, 6, 120, 720});
    r.total_received = 50;
    r.total_sold = 15;
    r.total_written_off = 5;
    r.total_value = 3600;
    return r;
}

std::filesystem::path stock(const std::filesystem::path& data) {
    auto p = render_stock_report_pdf(stock_report(), test::pdf_shop(), data);
    EXPECT_TRUE(p) << p.error();
    return p ? *p : std::filesystem::path{};
}

// TearDown restores English, so a test that switches the language cannot change the text of tests
// that run after it. data is a fresh temporary folder for each test.
class DocumentCodes : public ::testing::Test {
protected:
    void TearDown() override { set_ui_language("en"); }
    test::TempDir data;
};

TEST_F(DocumentCodes, WholeUpTo14CharactersAndMarkedWhenCut) {
    // The right margin differs per document: 10 mm for the goods received note, 20 mm for the
    // other two.
    const Document documents[] = {
        {"goods received note", 10.0f, [](const auto& d) { return grn(d); }},
        {"write-off", 20.0f, [](const auto& d) { return writeoff(d); }},
        {"stock report", 20.0f, [](const auto& d) { return stock(d); }},
    };
    for (const Document& doc : documents) {
        SCOPED_TRACE(doc.name);
        const auto pdf = doc.render(data.path());
        ASSERT_FALSE(pdf.empty());
        // -layout keeps table columns on one line. Splitting on white space then gives the printed
        // words, so a code run together with a neighbouring cell would not be found as a word.
        const std::string text = run_tool("pdftotext -layout " + shell_quoted(pdf) + " -").out;
        std::set<std::string> words;
        std::istringstream in(text);
        for (std::string w; in >> w;) words.insert(w);
        for (const std::string& code : kWholeCodes)
            EXPECT_TRUE(words.count(code)) << "missing " << code << " in\n" << text;
        EXPECT_TRUE(words.count(kLongCodeCut)) << text;
        // The full 20-character code must not appear anywhere, not even inside a longer word.
        EXPECT_EQ(text.find(kLongCode), std::string::npos) << text;

        const Layout layout = words_of(pdf);
        // Exactly one of each is required. If "38300000000011" were cut to 13 digits,
        // "3830000000001" would be counted twice and fail.
        for (const std::string& code : kWholeCodes) EXPECT_EQ(count(layout, code), 1) << code;
        // 2.834646 is points per millimetre (72 / 25.4). On the landscape goods received note,
        // 841.89 − 10 × 2.834646 ≈ 813.54 pt is the furthest a word may reach.
        const float limit = layout.page_width - doc.right_margin_mm * 2.834646f;
        for (const Word& w : layout.words)
            EXPECT_LE(w.x_max, limit) << "past the right margin: " << w.text;
    }
}

TEST_F(DocumentCodes, StockReportHeadingsWholeAndNoteWithinTheMargin) {
    // set_ui_language changes the drawn labels for the render in each pass; the fixture's TearDown
    // switches back to English afterwards.
    for (const char* language : {"en", "sl"}) {
        SCOPED_TRACE(language);
        set_ui_language(language);
        const auto pdf = stock(data.path());
        ASSERT_FALSE(pdf.empty());
        const Layout layout = words_of(pdf);
        const bool en = std::string_view(language) == "en";
        // "Received" and "Prejeto" on one line; "Written off" on two in its column, its last
        // letters on the same right edge; "Odpisano" whole on one.
        EXPECT_TRUE(find(layout, en ? "Received" : "Prejeto"));
        // Only the English heading is split over two lines. The Slovenian check just needs the
        // whole word somewhere on the page.
        if (en) {
            // (The section heading above has a lower-case "written off" of its own.)
            const Word* written = find(layout, "Written");
            ASSERT_TRUE(written);
            const Word* off = nullptr;
            for (const Word& w : layout.words)
                if (w.text == "off" && w.y_min > written->y_min && !off) off = &w;
            ASSERT_TRUE(off);
            EXPECT_NEAR(off->x_max, written->x_max, 0.5f);
            EXPECT_LT(off->y_min - written->y_min, 20.0f);  // the next line
        } else {
            EXPECT_TRUE(find(layout, "Odpisano"));
        }
        // The stock report's margin is 20 mm, about 56.69 pt from the right edge.
        const float limit = layout.page_width - 20.0f * 2.834646f;
        for (const Word& w : layout.words)
            EXPECT_LE(w.x_max, limit) << "past the right margin: " << w.text;

        // The whole note, wrapped: its words in order in the raw text.
        const std::string note =
            pdf_text(tr("Value = balance × last purchase price. \"Stock\" is the current stock "
                        "stored on the product (includes manual corrections)."));
        // -raw keeps the drawing order, so the wrapped lines of the note stay next to each other.
        // Joining the words with single spaces turns line breaks into spaces, so the note can be
        // found as one run of text.
        std::string raw = run_tool("pdftotext -raw " + shell_quoted(pdf) + " -").out;
        std::string joined;
        std::istringstream in(raw);
        for (std::string w; in >> w;) joined += (joined.empty() ? "" : " ") + w;
        EXPECT_NE(joined.find(note), std::string::npos) << joined;
    }
}

}  // namespace
}  // namespace kestrova::pdf
