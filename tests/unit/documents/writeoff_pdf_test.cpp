// The write-off PDF read back by qpdf and poppler: structure, the table rows exactly, cut and
// converted names, reason labels, zero totals, the wrapped note, overwriting and refused names.
#include "documents/pdf/writeoff_pdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "i18n/i18n.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

using test::run_tool;
using test::shell_quoted;

// The table row as the form lays it out, formatted here independently of the writer.
std::string row(const std::string& n, const std::string& code, const std::string& name,
                const std::string& unit, const std::string& qty, const std::string& cost,
                const std::string& value) {
    // The widths 3+14+34+4+8+10+11 plus six spaces make 90 characters, the width of the rule.
    // Longer cells are not cut here.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%3s %-14s %-34s %-4s %8s %10s %11s", n.c_str(), code.c_str(),
                  name.c_str(), unit.c_str(), qty.c_str(), cost.c_str(), value.c_str());
    return buf;
}

// Defaults to a draft with reason "breakage" and no note. The number forms the file name.
WriteoffHeader header(std::string reason = "breakage", std::string note = "") {
    WriteoffHeader h;
    h.number = "2026-0007";
    h.date = "2026-03-02";
    h.reason = std::move(reason);
    h.note = std::move(note);
    h.status = "draft";
    return h;
}

WriteoffLine line(std::string code, std::string name, std::int64_t qty, std::int64_t cost,
                  std::string unit = "kos") {
    // Every line gets the number 1. Cost is in cents, so 1250 shows as "12.50".
    return WriteoffLine{1, std::move(code), std::move(name), std::move(unit), qty, cost};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class WriteoffPdf : public ::testing::Test {
protected:
    // Resets the language after each test so the "sl" case does not leak.
    void TearDown() override { set_ui_language("en"); }

    test::TempDir data;
    Settings shop = test::pdf_shop();

    // On failure the error is reported and an empty path returned, so the test goes on and fails
    // at its next check.
    std::filesystem::path render(const WriteoffHeader& h, const std::vector<WriteoffLine>& lines) {
        auto p = render_writeoff_pdf(h, lines, shop, data.path());
        EXPECT_TRUE(p) << p.error();
        return p ? *p : std::filesystem::path{};
    }
    test::DrawnPdf drawing(const std::filesystem::path& pdf) {
        return test::read_drawing(pdf, data.path());
    }
    // Each run ends with a line feed, so contains(part + "\n") matches a line's ending.
    static std::string rows(const test::DrawnPdf& d) {
        std::string out;
        for (const auto& t : d.texts) out += t.text + "\n";
        return out;
    }
};

TEST_F(WriteoffPdf, TheTableExactly) {
    const std::vector<WriteoffLine> lines = {
        line("M-1", "Milk", 3, 1250, "l"),
        // 40 characters cut to 34; "Č" converted keeps the column width; a code over 14 cut to 13
        // and the mark "~".
        line("ABCDEFGHIJKLMNOP", std::string(40, 'n'), 2, 100, "paket"),
        line("", "Čokolada", -1, 99),
    };
    const auto pdf = render(header(), lines);
    // The file is WO-<number>.pdf inside a writeoff folder under the data path.
    EXPECT_EQ(pdf, data.path() / "writeoff" / "WO-2026-0007.pdf");

    const auto check = run_tool("qpdf --check " + shell_quoted(pdf));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(contains(check.out, "No syntax or stream encoding errors found")) << check.out;
    const std::string info = run_tool("pdfinfo " + shell_quoted(pdf)).out;
    // A4 size in points, on a single page.
    EXPECT_TRUE(contains(info, "Page size:       595.276 x 841.89 pts")) << info;
    EXPECT_TRUE(contains(info, "Pages:           1\n")) << info;

    // pdftotext reads the line back as a viewer shows it.
    const std::string text = run_tool("pdftotext -layout " + shell_quoted(pdf) + " -").out;
    // The regex allows for pdftotext's own spacing: 3 × 12.50 = 37.50.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(1\. +M-1 +Milk +l +3 +12\.50 +37\.50)")))
        << text;

    const test::DrawnPdf d = drawing(pdf);
    const std::string drawn = rows(d);
    // The quantities total 3 + 2 - 1 = 4 and the values 37.50 + 2.00 - 0.99 = 38.51. The
    // 16-character code is cut to 13 plus "~", 14 wide, and "paket" is cut to "pake".
    for (const std::string& part : {
             std::string("Trgovina Primer d.o.o."),
             std::string("GOODS WRITE-OFF No. 2026-0007"),
             std::string("dated 2026-03-02   -   Reason: Breakage"),
             std::string("Items"),
             row("#", "Code", "Item name", "Unit", "Qty", "Purch.pr.", "Value"),
             row("1.", "M-1", "Milk", "l", "3", "12.50", "37.50"),
             row("2.", "ABCDEFGHIJKLM~", std::string(34, 'n'), "pake", "2", "1.00", "2.00"),
             row("3.", "", "Cokolada", "kos", "-1", "0.99", "-0.99"),
             std::string(90, '-'),
             row("", "", "TOTAL:", "", "4", "", "38.51"),
             std::string("Prepared by:"),
             std::string("Approved by:"),
         })
        EXPECT_TRUE(contains(drawn, part + "\n")) << "missing: \"" << part << "\" in\n" << drawn;
    // The heading in Courier-Bold, the rows in Courier, both 8.5 pt; signatures side by side.
    const auto* heading =
        d.find(row("#", "Code", "Item name", "Unit", "Qty", "Purch.pr.", "Value"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->font, "Courier-Bold");
    EXPECT_FLOAT_EQ(heading->size, 8.5f);
    EXPECT_EQ(d.find(row("1.", "M-1", "Milk", "l", "3", "12.50", "37.50"))->font, "Courier");
    // The second signature sits at x 120 on the same baseline as the first.
    EXPECT_NEAR(d.find("Approved by:")->x, 120.0f, 0.01f);
    EXPECT_NEAR(d.find("Approved by:")->y, d.find("Prepared by:")->y, 0.01f);
}

TEST_F(WriteoffPdf, EmptyListAndReasonLabels) {
    struct Case {
        const char* reason;
        const char* label;
    };
    // Reasons match lowercase keys exactly, so "Expiry" and a blank fall to "Other".
    for (const Case& c : std::vector<Case>{{"shrinkage", "Shrinkage"},
                                           {"spillage", "Spillage"},
                                           {"breakage", "Breakage"},
                                           {"defect", "Defect"},
                                           {"expiry", "Expiry date"},
                                           {"other", "Other"},
                                           {"Expiry", "Other"},
                                           {"", "Other"}}) {
        const std::string drawn = rows(drawing(render(header(c.reason), {})));
        EXPECT_TRUE(contains(drawn, std::string("Reason: ") + c.label + "\n")) << c.reason << "\n"
                                                                               << drawn;
        // Without lines: the heading, the rule and zero totals.
        EXPECT_TRUE(contains(drawn, row("", "", "TOTAL:", "", "0", "", "0.00") + "\n")) << drawn;
        EXPECT_TRUE(contains(drawn, std::string(90, '-') + "\n"));
    }
    // In "sl" the label differs from the English one and amounts use a decimal comma.
    set_ui_language("sl");
    const std::string sl = rows(drawing(render(header("expiry"), {line("M", "Mleko", 3, 1250)})));
    EXPECT_FALSE(contains(sl, "Expiry date")) << sl;
    EXPECT_TRUE(contains(sl, "37,50")) << sl;
}

TEST_F(WriteoffPdf, TheNoteIsWrappedAt90AndABlankNoteLeavesNoGap) {
    std::string note;
    // Forty words of six characters each, 240 characters, need at least three lines of up to 90.
    for (int i = 0; i < 40; ++i) note += "word" + std::to_string(i % 10) + " ";  // 240 characters
    const test::DrawnPdf with_note = drawing(render(header("other", "  " + note), {}));
    // The Helvetica 9 pt lines from "Note:" up to the section heading.
    std::vector<const test::DrawnText*> note_lines;
    for (const auto& t : with_note.texts) {
        if (t.text == "Items") break;
        // Collection starts at "Note:" and stops at "Items"; each line in between counts as part
        // of the note.
        if (t.text.starts_with("Note:") || !note_lines.empty()) note_lines.push_back(&t);
    }
    ASSERT_GE(note_lines.size(), 3u);
    EXPECT_TRUE(note_lines[0]->text.starts_with("Note: word0 word1")) << note_lines[0]->text;
    std::string joined;
    for (std::size_t i = 0; i < note_lines.size(); ++i) {
        const auto* l = note_lines[i];
        EXPECT_EQ(l->font, "Helvetica");
        EXPECT_FLOAT_EQ(l->size, 9.0f);
        EXPECT_LE(l->text.size(), 90u) << l->text;
        if (i > 0) {
            // Successive note lines are 4.6 apart.
            EXPECT_NEAR(note_lines[i - 1]->y - l->y, 4.6f, 0.01f);
        }
        joined += (joined.empty() ? "" : " ") + l->text;
    }
    // The last words are present, so wrapping drops nothing.
    EXPECT_TRUE(contains(joined, "word8 word9")) << joined;

    // Only blanks: nothing drawn, and the table starts where it does without a note.
    const test::DrawnPdf blank = drawing(render(header("other", "   "), {}));
    const test::DrawnPdf none = drawing(render(header("other", ""), {}));
    EXPECT_FALSE(contains(rows(blank), "Note:"));
    ASSERT_TRUE(blank.find("Items") && none.find("Items"));
    EXPECT_FLOAT_EQ(blank.find("Items")->y, none.find("Items")->y);
    // The table sits higher without a note, and a blank note leaves it exactly there.
    EXPECT_GT(none.find("Items")->y, with_note.find("Items")->y);
}

TEST_F(WriteoffPdf, OverwritesAndRefusesUnsafeNames) {
    const auto first = render(header(), {line("A", "First", 1, 100)});
    const auto second = render(header(), {line("B", "Second", 1, 100)});
    // The same number gives the same file, and the second render replaces the first's content.
    EXPECT_EQ(first, second);
    const std::string text = run_tool("pdftotext -layout " + shell_quoted(second) + " -").out;
    EXPECT_TRUE(contains(text, "Second"));
    EXPECT_FALSE(contains(text, "First"));

    // Each of these numbers would leave the writeoff folder or include a separator, so the render
    // is refused.
    for (const char* number : {"../x", "a/b", "..", "x\\y"}) {
        WriteoffHeader h = header();
        h.number = number;
        auto r = render_writeoff_pdf(h, {}, shop, data.path());
        EXPECT_FALSE(r) << number;
    }
    std::vector<std::string> pdfs;
    // Exactly one PDF exists under the data path, so no refused number left a file anywhere.
    for (const auto& e : std::filesystem::recursive_directory_iterator(data.path()))
        if (e.path().extension() == ".pdf") pdfs.push_back(e.path().filename().string());
    EXPECT_EQ(pdfs, (std::vector<std::string>{"WO-2026-0007.pdf"}));
    EXPECT_FALSE(std::filesystem::exists(data.path() / "x.pdf"));
}

}  // namespace
}  // namespace kestrova::pdf
