/*
 * Tests the PDF layer's text helpers, logo loader, page frame, QR encoder and A4 header by calling
 * each helper with hand-built input and checking the exact text, size or coordinate it returns.
 * The text tests cover conversion of Unicode to the ASCII the standard fonts can show, marked
 * truncation to the code column, and word wrapping by characters. write_logo writes a logo file
 * into a temporary folder, and both load_logo and the A4 header test read it back from there. The
 * frame tests move the y cursor or place images, then check that pdf_bytes still produces output.
 */
#include "documents/pdf/pdf_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "documents/pdf/frame.h"
#include "documents/pdf/qr_code.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

// Each case pairs UTF-8 input with the expected ASCII. Most marked letters lose their marks, but Ö
// and ñ become '?'. Typographic dashes and quotes become plain ones, and the euro sign becomes
// "EUR". Any character without a mapping gives one '?', and so does each byte of invalid UTF-8.
// Tab and 0x01 pass through unchanged.
TEST(PdfText, ConvertsToAsciiTheStandardFontsShow) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"Čašč – €5…", "Casc - EUR5..."},
        {"Ö ö ñ", "? o ?"},
        {"ß×·—−", "ssx---"},
        {"àáâäèéêëòóôöùúûü", "aaaaeeeeoooouuuu"},
        {"ĆČćčĐđŠšŽž", "CCccDdSsZz"},
        {"‘a’ “b” „c”", "'a' \"b\" \"c\""},
        {"₦100", "N100"},
        {"tab\there\x01", "tab\there\x01"},
        {"\xFF\xFE", "??"},  // broken UTF-8
        {"日本", "??"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_text(c.in), c.want) << c.in;
}

// A 14-character code fits the column exactly, while a 15-character one keeps 13 characters and
// puts "~" in the last column. The cut comes after conversion, so "ČŠŽ-€-0123456" first becomes
// the 15 characters "CSZ-EUR-0123456" and is then cut to "CSZ-EUR-01234~".
TEST(PdfText, CodeCutWithAMark) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"3830000000001", "3830000000001"},     // EAN-13
        {"38300000000011", "38300000000011"},   // GTIN-14: exactly the column
        {"383000000000112", "3830000000001~"},  // one over: 13 and the mark
        {"12345678901234567890", "1234567890123~"},
        {"ČŠŽ-€-0123456", "CSZ-EUR-01234~"},  // cut after the conversion
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_cut_marked(c.in, kCodeWidth), c.want) << c.in;
}

// Any run of whitespace separates words, including tabs, newlines, no-break spaces and em spaces.
// Lines are single-spaced and no wider than the column count. Empty or blank input still yields
// one empty line. A word longer than the column is cut to it, and the rest of that word is not
// wrapped onto another line.
TEST(PdfText, WordWrap) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrap_text("", 90), Lines{""});
    EXPECT_EQ(wrap_text("   ", 90), Lines{""});
    EXPECT_EQ(wrap_text("abc def", 7), (Lines{"abc def"}));
    EXPECT_EQ(wrap_text("abc def", 6), (Lines{"abc", "def"}));
    EXPECT_EQ(wrap_text(std::string(100, 'w'), 90), Lines{std::string(90, 'w')});
    EXPECT_EQ(wrap_text(" a\t\tb\n c\u00A0d\u2003 ", 90), Lines{"a b c d"});
    // Characters, not bytes: four two-byte letters fill a line of four.
    EXPECT_EQ(wrap_text("čšžđ č", 4), (Lines{"čšžđ", "č"}));
    // A 100-character name of ten-letter words in 40 columns: three words a line, four lines.
    std::string name;
    for (int i = 0; i < 9; ++i) name += "abcdefghij ";
    name += "abcdefghi";
    const Lines got = wrap_text(name, 40);
    // There are ten words. Three words take 32 columns, and a fourth would need 32 + 1 + 10 = 43
    // columns, more than 40. The words therefore split 3 + 3 + 3 + 1 into four lines.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "abcdefghij abcdefghij abcdefghij");
}

// Writes the six-byte tag, then width and height as 32-bit little-endian values, then w*h*3 pixel
// bytes plus extra. A negative extra writes fewer bytes. Byte i of the pixel data holds i mod 251.
void write_logo(const std::filesystem::path& folder, std::uint32_t w, std::uint32_t h,
                long extra = 0) {
    std::ofstream out(folder / "logo.rgb", std::ios::binary);
    out << "KLOGO1";
    for (std::uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    const long n = static_cast<long>(w) * h * 3 + extra;
    for (long i = 0; i < n; ++i) out.put(static_cast<char>(i % 251));
}

// A file counts as a logo only when its tag matches, both dimensions are valid and the pixel data
// is exactly width*height*3 bytes. A missing file is refused, and so is data one byte short or
// long, a zero dimension, a width of 2001, another tag, or a header without size fields.
TEST(Logo, OnlyAWellFormedFileIsALogo) {
    test::TempDir dir;
    EXPECT_FALSE(load_logo(dir.path()));
    write_logo(dir.path(), 3, 2);
    const auto logo = load_logo(dir.path());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 3u);
    EXPECT_EQ(logo->height, 2u);
    EXPECT_EQ(logo->rgb.size(), 18u);
    // Byte 17 holds 17 because write_logo fills byte i with i mod 251.
    EXPECT_EQ(logo->rgb[17], 17);
    write_logo(dir.path(), 3, 2, -1);
    EXPECT_FALSE(load_logo(dir.path()));
    write_logo(dir.path(), 3, 2, 1);
    EXPECT_FALSE(load_logo(dir.path()));
    write_logo(dir.path(), 2001, 1);
    EXPECT_FALSE(load_logo(dir.path()));
    write_logo(dir.path(), 0, 5);
    EXPECT_FALSE(load_logo(dir.path()));
    std::ofstream(dir / "logo.rgb", std::ios::binary) << "KLOGO2\x01\0\0\0\x01\0\0\0abc";
    EXPECT_FALSE(load_logo(dir.path()));
    std::ofstream(dir / "logo.rgb", std::ios::binary) << "KLOGO1";
    EXPECT_FALSE(load_logo(dir.path()));
}

// y counts downward from 278, the start of each new page. pdf_ensure_room breaks the page when y
// minus the needed height would fall below a limit. With a height of 4.4, y = 24.5 leaves 20.1 and
// stays, while y = 24.3 leaves 19.9 and breaks. The limit therefore lies between those two values.
TEST(Frame, PageBreakAtTheBottomLimit) {
    auto frame = pdf_new_frame("t", 210, 297, 278);
    ASSERT_TRUE(frame);
    frame->y = 24.5f;
    pdf_ensure_room(*frame, 4.4f);
    EXPECT_EQ(frame->page_count, 1u);
    EXPECT_EQ(frame->y, 24.5f);
    frame->y = 24.3f;
    pdf_ensure_room(*frame, 4.4f);
    EXPECT_EQ(frame->page_count, 2u);
    EXPECT_EQ(frame->y, 278.0f);
    EXPECT_TRUE(pdf_bytes(*frame));
}

// The return value is the drawn height. The last argument bounds the longer side: a square gets
// 28, a 1:2 tall image bounded by 18 gets height 18 (width 9), and a 2:1 wide image gets width 28
// and height 14.
TEST(Frame, LogoPlacementKeepsTheAspectRatio) {
    auto frame = pdf_new_frame("t", 210, 297, 278);
    ASSERT_TRUE(frame);
    LogoImage square{std::vector<std::uint8_t>(100 * 100 * 3), 100, 100};
    LogoImage tall{std::vector<std::uint8_t>(50 * 100 * 3), 50, 100};
    LogoImage wide{std::vector<std::uint8_t>(200 * 100 * 3), 200, 100};
    EXPECT_NEAR(pdf_place_image(*frame, square, 18, 285, 28), 28.0f, 1e-4);
    EXPECT_NEAR(pdf_place_image(*frame, tall, 18, 285, 18), 18.0f, 1e-4);
    EXPECT_NEAR(pdf_place_image(*frame, wide, 18, 285, 28), 14.0f, 1e-4);
    EXPECT_TRUE(pdf_bytes(*frame));
}

}  // namespace
}  // namespace kestrova::pdf

namespace kestrova::pdf {
namespace {

// The last argument fixes the version. 353 bytes fit version 15, which is 17 + 4*15 = 77 modules
// wide. With 420 bytes the call fails instead of moving up a version, while qr_encode_auto chooses
// a larger version itself.
TEST(QrCode, FixedVersionIsCheckedNotGrown) {
    // The longest payment order is 353 bytes; the encoder would silently grow to version 16 for
    // 420.
    const auto fits = qr_encode_eci(std::string(353, 'a'), 4, 15);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->version, 15);
    EXPECT_EQ(fits->width, 77);
    EXPECT_FALSE(qr_encode_eci(std::string(420, 'a'), 4, 15));
    const auto grown = qr_encode_auto(std::string(420, 'a'));
    ASSERT_TRUE(grown);
    EXPECT_GT(grown->version, 15);
}

}  // namespace
}  // namespace kestrova::pdf

namespace kestrova::pdf {
namespace {

// The returned frame's y is the first free line under the header. It is 249 when the tax number
// trims to nothing and 244 when a tax number line prints, so that line takes 5 units.
TEST(StandardHeader, BaselinesAndLogo) {
    test::TempDir data;
    Settings s;
    s.shop_name = "Trgovina";
    s.tax_number = "   ";
    auto without = pdf_new_a4_document("Stock", "", s, data.path());
    ASSERT_TRUE(without);
    EXPECT_EQ(without->y, 249.0f);
    s.tax_number = " SI123 ";
    auto with = pdf_new_a4_document("Stock", "", s, data.path());
    ASSERT_TRUE(with);
    EXPECT_EQ(with->y, 244.0f);

    // The logo sits at the right and does not move the cursor.
    struct Case {
        std::uint32_t w, h;
        float x, width, height;
    };
    // In each case the logo is scaled into an 18-unit box with its top at 284 and its right edge
    // at 190. For example, the tall image gets x = 190 - 9 = 181.
    for (const Case c :
         {Case{100, 100, 172, 18, 18}, Case{50, 100, 181, 9, 18}, Case{200, 100, 172, 18, 9}}) {
        write_logo(data.path(), c.w, c.h);
        auto frame = pdf_new_a4_document("Stock", "", s, data.path());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->y, 244.0f);
        auto saved = pdf_save(*frame, data.path(), "header.pdf");
        ASSERT_TRUE(saved) << saved.error();
        // The checks run on the saved file as read back, so they cover what the written PDF
        // contains, not only the frame's state.
        const auto d = test::read_drawing(*saved, data.path());
        ASSERT_EQ(d.images.size(), 1u);
        EXPECT_NEAR(d.images[0].x, c.x, 0.01);
        EXPECT_NEAR(d.images[0].y + d.images[0].height, 284, 0.01);
        EXPECT_NEAR(d.images[0].width, c.width, 0.01);
        EXPECT_NEAR(d.images[0].height, c.height, 0.01);
        const auto* title = d.find("Stock");
        ASSERT_TRUE(title);
        EXPECT_NEAR(title->y, 264, 0.01);
        EXPECT_EQ(title->font, "Helvetica-Bold");
        EXPECT_EQ(title->size, 18.0f);
        // The padded tax number is printed trimmed after its label.
        EXPECT_TRUE(d.find("Tax number: SI123"));
    }
}

}  // namespace
}  // namespace kestrova::pdf
