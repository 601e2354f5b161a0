// The goods received note PDF read back by qpdf and poppler: structure, page size, fonts, the
// table's text in both languages, page filling, the logo, and refused file names.
#include "documents/pdf/grn_pdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>

#include "i18n/i18n.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

using test::run_tool;
using test::shell_quoted;

// The table row as the retail form lays it out, formatted here independently of the writer.
std::string row(std::initializer_list<const char*> cells) {
    // printf field widths for the 17 columns. A negative width left-aligns (code, name, unit) and
    // a positive one right-aligns. Widths only pad and never cut, so expected texts for cut cells
    // are passed already cut. For example, "1250" in -14 becomes "1250" plus ten spaces.
    static const int widths[] = {3, -14, -27, -4, 6, 9, 10, 7, 8, 9, 6, 8, 9, 9, 10, 9, 10};
    std::string out;
    int i = 0;
    for (const char* c : cells) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%*s", widths[i], c);
        // One space separates cells. The absolute widths sum to 158, plus 16 separators gives 174,
        // the length of the dashed rule expected below.
        if (i > 0) out += ' ';
        out += buf;
        ++i;
    }
    return out;
}

// Only the number varies between callers, so the refused-name test can pass numbers that are not
// file names.
GrnHeader header(std::string number = "2026-0001") {
    GrnHeader h;
    h.number = std::move(number);
    h.date = "2026-03-02";
    h.supplier_name = "Dobavitelj d.o.o.";
    h.delivery_note = "DN-77";
    h.delivery_date = "2026-03-01";
    h.sales_unit = "PP1";
    h.status = "draft";
    return h;
}

// Builds a note line with the first field fixed at 1 and the unit defaulting to "kos".
GrnLine line(std::string code, std::string name, std::int64_t qty, std::int64_t value,
             double margin, double vat, std::string unit = "kos") {
    return GrnLine{std::int64_t{1},
                   std::move(code),
                   std::move(name),
                   std::move(unit),
                   qty,
                   value,
                   margin,
                   vat};
}

// folder is only a path here; the refused-name test expects the data folder to stay empty, so it
// is created by a successful render.
class GrnPdf : public ::testing::Test {
protected:
    void TearDown() override { set_ui_language("en"); }

    test::TempDir data;
    std::filesystem::path folder = data / "grn";

    // Returns an empty path after recording a non-fatal failure, so the test continues and later
    // checks fail on their own.
    std::filesystem::path render(const GrnHeader& h, const std::vector<GrnLine>& lines) {
        auto p = render_grn_pdf(h, lines, "Corner Shop", folder);
        EXPECT_TRUE(p) << p.error();
        return p ? *p : std::filesystem::path{};
    }
    std::string text_of(const std::filesystem::path& pdf) {
        return run_tool("pdftotext -layout " + shell_quoted(pdf) + " -").out;
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The words of one row on one line of pdftotext's layout, any spacing between them.
bool has_line(const std::string& text, std::initializer_list<const char*> words) {
    std::string pattern;
    for (const char* w : words) {
        if (!pattern.empty()) pattern += " +";
        // "$&" is the matched character, so the replacement puts a backslash in front of it.
        pattern += std::regex_replace(w, std::regex(R"([.^$|()\\[\]{}*+?])"), R"(\$&)");
    }
    return std::regex_search(text, std::regex(pattern));
}

// Every text drawn, one per line.
std::string drawn_rows(const test::DrawnPdf& d) {
    std::string out;
    for (const auto& t : d.texts) out += t.text + "\n";
    return out;
}

TEST_F(GrnPdf, LandscapeA4WithTheFourStandardFontsAndTheRetailTable) {
    // The lines are a plain one, one whose name and unit are longer than their cells with a
    // fractional margin, and one with zero quantity and non-zero value.
    const std::vector<GrnLine> lines = {
        line("1250", "Jabolka", 10, 1250, 30, 22),
        line("ABCDEFGHIJKL", std::string(40, 'n'), 3, 1000, 33.333, 9.5, "paket"),
        line("Z", "Zero", 0, 1000, 50, 22),
    };
    const auto pdf = render(header(), lines);
    EXPECT_EQ(pdf, folder / "GRN-2026-0001.pdf");

    const auto check = run_tool("qpdf --check " + shell_quoted(pdf));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(contains(check.out, "No syntax or stream encoding errors found")) << check.out;
    const std::string info = run_tool("pdfinfo " + shell_quoted(pdf)).out;
    EXPECT_TRUE(contains(info, "Page size:       841.89 x 595.276 pts")) << info;
    EXPECT_TRUE(contains(info, "Title:           Goods received note 2026-0001\n")) << info;
    EXPECT_TRUE(contains(info, "Pages:           1\n")) << info;

    // pdffonts prints two heading lines before the font rows; ++n > 2 skips them. Every font row
    // is kept, so a font listed twice would also fail the comparison.
    std::istringstream fonts(run_tool("pdffonts " + shell_quoted(pdf)).out);
    std::string l;
    std::vector<std::string> names;
    for (int n = 0; std::getline(fonts, l);)
        if (++n > 2) {
            std::istringstream r(l);
            std::string name, t1, t2, enc, emb;
            r >> name >> t1 >> t2 >> enc >> emb;
            names.push_back(name);
            EXPECT_EQ(t1 + " " + t2 + " " + enc + " " + emb, "Type 1 WinAnsi no") << l;
        }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Courier", "Courier-Bold", "Helvetica", "Helvetica-Bold"}));

    // pdftotext reads the line back as a viewer shows it.
    const std::string text = text_of(pdf);
    EXPECT_TRUE(
        has_line(text, {"1.", "1250", "Jabolka", "kos", "10", "1.25", "12.50", "30%", "0.38",
                        "1.63", "22%", "0.36", "1.99", "3.75", "16.30", "3.60", "19.90"}))
        << text;
    // The drawn texts, exactly.
    const std::string drawn = drawn_rows(test::read_drawing(pdf, data.path()));
    // The totals add up as 12.50 + 10.00 + 10.00 = 32.50 (the zero-quantity line still adds its
    // value), margin 3.75 + 3.33 = 7.08, net 16.30 + 13.32 = 29.62, VAT 3.60 + 1.26 = 4.86 and
    // gross 19.90 + 14.58 = 34.48.
    for (const std::string& part : {
             std::string("GOODS RECEIVED NOTE No. 2026-0001"),
             std::string("dated 2026-03-02"),
             std::string("(retail)"),
             std::string("Corner Shop"),
             std::string("Dobavitelj d.o.o."),
             std::string("DN-77   dated 2026-03-01"),
             row({"#", "Code", "Item name", "Unit", "Qty", "Purch.pr.", "Purch.val.", "Mrg %",
                  "Mrg EUR", "Price net", "VAT %", "VAT", "Price gr.", "Margin", "Value net", "VAT",
                  "Value gr."}),
             row({"1", "2", "3", "4", "5", "6", "7=5*6", "8", "9", "10=6+9", "11", "12", "13=10+12",
                  "14=5*9", "15=5*10", "16=5*12", "17=5*13"}),
             std::string(174, '-'),
             row({"1.", "1250", "Jabolka", "kos", "10", "1.25", "12.50", "30%", "0.38", "1.63",
                  "22%", "0.36", "1.99", "3.75", "16.30", "3.60", "19.90"}),
             // The code whole, the name and unit cut to their cells; the value is the stored
             // one, not 3 × 3.33.
             row({"2.", "ABCDEFGHIJKL", std::string(27, 'n').c_str(), "pake", "3", "3.33", "10.00",
                  "33.33%", "1.11", "4.44", "9.5%", "0.42", "4.86", "3.33", "13.32", "1.26",
                  "14.58"}),
             row({"3.", "Z", "Zero", "kos", "0", "0.00", "10.00", "50%", "0.00", "0.00", "22%",
                  "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}),
             row({"", "", "TOTAL:", "", "", "", "32.50", "", "", "", "", "", "", "7.08", "29.62",
                  "4.86", "34.48"}),
             std::string("Received by:"),
             std::string("Prepared by:"),
             std::string(30, '_'),
         })
        EXPECT_TRUE(contains(drawn, part + "\n")) << "missing: \"" << part << "\" in\n" << drawn;
}

TEST_F(GrnPdf, SlovenianLabelsAndMoney) {
    set_ui_language("sl");
    GrnHeader h = header();
    // A delivery date of only spaces counts as absent.
    h.delivery_date = "  ";
    const auto pdf = render(h, {line("1250", "Jabolka", 10, 1250, 30, 22)});
    const std::string text = text_of(pdf);
    EXPECT_TRUE(
        has_line(text, {"1.", "1250", "Jabolka", "kos", "10", "1,25", "12,50", "30%", "0,38",
                        "1,63", "22%", "0,36", "1,99", "3,75", "16,30", "3,60", "19,90"}))
        << text;
    const std::string drawn = drawn_rows(test::read_drawing(pdf, data.path()));
    for (const std::string& part : {
             std::string("PREVZEMNI LIST st. 2026-0001"),
             std::string("z dne 2026-03-02"),
             std::string("(maloprodaja)"),
             row({"1.", "1250", "Jabolka", "kos", "10", "1,25", "12,50", "30%", "0,38", "1,63",
                  "22%", "0,36", "1,99", "3,75", "16,30", "3,60", "19,90"}),
             row({"#", "Sifra", "Naziv artikla", "EM", "Kol.", "Nab. cena", "Nab. vr.", "Marza %",
                  "Mar. EUR", "Cena neto", "DDV %", "DDV", "Cena br.", "Marza", "Vred. neto", "DDV",
                  "Vred. br."}),
             // Without a delivery date the row shows the note number alone.
             std::string("DN-77"),
         })
        EXPECT_TRUE(contains(drawn, part + "\n")) << "missing: \"" << part << "\" in\n" << drawn;
    const std::string info = run_tool("pdfinfo " + shell_quoted(pdf)).out;
    EXPECT_TRUE(contains(info, "Title:           Prevzemni list 2026-0001\n")) << info;
}

// Page one's rows run from 157.5 down to 25.5: 33 steps of 4. Page two runs from 196 down to 24:
// 43 steps of 4. Page two's first row starts at the height of the page-one title, so no heading is
// repeated there.
TEST_F(GrnPdf, SeventyEightLinesFillPageOneWith34RowsAndPageTwoWith44) {
    std::vector<GrnLine> lines;
    for (int i = 1; i <= 78; ++i)
        lines.push_back(line("C" + std::to_string(i), "Item", 1, 100, 0, 0));
    const auto pdf = render(header(), lines);
    const auto d = test::read_drawing(pdf, data.path());
    std::map<int, std::vector<float>> rows_on_page;
    // Item rows begin with optional padding, a number with a dot and a code "C<n>", which keeps
    // heading and totals rows out of the counts.
    const std::regex item_row(R"(^ *\d+\. C\d+ )");
    for (const auto& t : d.texts)
        if (std::regex_search(t.text, item_row)) rows_on_page[t.page].push_back(t.y);
    ASSERT_EQ(rows_on_page[1].size(), 34u);
    ASSERT_EQ(rows_on_page[2].size(), 44u);
    EXPECT_NEAR(rows_on_page[1].front(), 157.5, 0.01);
    EXPECT_NEAR(rows_on_page[1].back(), 25.5, 0.01);
    EXPECT_NEAR(rows_on_page[2].front(), 196, 0.01);
    EXPECT_NEAR(rows_on_page[2].back(), 24, 0.01);
    // Nothing is repeated on a new page: the closing rule, totals and signatures follow on 3.
    const auto* totals = d.find(row({"", "", "TOTAL:", "", "", "", "78.00", "", "", "", "", "", "",
                                     "0.00", "78.00", "0.00", "78.00"}));
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->page, 3);
    EXPECT_EQ(totals->font, "Courier-Bold");
    const std::string info = run_tool("pdfinfo " + shell_quoted(pdf)).out;
    EXPECT_TRUE(contains(info, "Pages:           3\n")) << info;
}

// Writes logo.rgb into the data folder: a fixed tag, then width and height as four bytes each, low
// byte first, then three bytes for each of the w × h pixels.
void write_logo(const std::filesystem::path& folder, std::uint32_t w, std::uint32_t h) {
    std::ofstream out(folder / "logo.rgb", std::ios::binary);
    out << "KLOGO1";
    for (std::uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    for (std::uint32_t i = 0; i < w * h; ++i) out << "\x20\x60\xA0";
}

TEST_F(GrnPdf, LogoSitsAtTheRightEdge) {
    struct Case {
        std::uint32_t w, h;
        float x, width, height;
    };
    // The longer side is scaled to 24 and the shorter one keeps the aspect ratio. The right edge
    // stays at 287 in both cases: 275 + 12 and 263 + 24.
    for (const Case c : {Case{100, 200, 275, 12, 24}, Case{200, 100, 263, 24, 12}}) {
        write_logo(data.path(), c.w, c.h);
        const auto pdf = render(header(), {});
        const auto d = test::read_drawing(pdf, data.path());
        ASSERT_EQ(d.images.size(), 1u);
        EXPECT_NEAR(d.images[0].x, c.x, 0.01);
        EXPECT_NEAR(d.images[0].width, c.width, 0.01);
        EXPECT_NEAR(d.images[0].height, c.height, 0.01);
        // The logo's top is at 202 whatever its shape.
        EXPECT_NEAR(d.images[0].y + d.images[0].height, 202, 0.01);
        const std::string images = run_tool("pdfimages -list " + shell_quoted(pdf)).out;
        EXPECT_TRUE(contains(images, std::to_string(c.w) + "   " + std::to_string(c.h) +
                                         "  rgb     3   8  image  yes"))
            << images;
        // The header does not move for the logo.
        EXPECT_NEAR(d.find("GOODS RECEIVED NOTE No. 2026-0001")->y, 196, 0.01);
    }
}

TEST_F(GrnPdf, NumberThatIsNotAFileNameWritesNothing) {
    // Every refused number is checked before anything is written. The check after the loop shows
    // that not even the grn folder is created.
    for (const char* number : {"../x", "a/b", "..", "2026:1"}) {
        const auto r = render_grn_pdf(header(number), {}, "Corner Shop", folder);
        ASSERT_FALSE(r) << number;
        EXPECT_TRUE(contains(r.error(), "Invalid file name")) << r.error();
    }
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));

    // The same number twice: the second file replaces the first.
    const auto first = render(header(), {line("1", "A", 1, 100, 0, 0)});
    const auto second = render(header(), {});
    EXPECT_EQ(first, second);
    // The second render has no lines, so the absence of "1." shows that the file's content was
    // replaced, not kept.
    EXPECT_FALSE(contains(text_of(second), "1."));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kestrova::pdf
