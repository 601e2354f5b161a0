// Golden bytes of the ESC/POS writer.
#include "documents/receipt/escpos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::receipt {
namespace {

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}
Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ReceiptWriter writer(std::uint32_t mm, std::string codepage = "cp852") {
    Settings s;
    s.receipt_width = mm;
    s.receipt_codepage = std::move(codepage);
    return receipt_init(s);
}

// The bytes a call appended after receipt_init.
template <class F>
Bytes appended(ReceiptWriter w, F f) {
    std::size_t start = w.bytes.size();
    f(w);
    return Bytes(w.bytes.begin() + static_cast<std::ptrdiff_t>(start), w.bytes.end());
}

TEST(ReceiptInit, WidthFromPaperAndCodeTableFromSetting) {
    struct Case {
        std::uint32_t mm;
        std::size_t width;
    } widths[] = {{58, 32}, {59, 48}, {80, 48}, {0, 32}, {4000000000u, 48}};
    for (auto c : widths) EXPECT_EQ(writer(c.mm).width, c.width) << c.mm;

    EXPECT_EQ(writer(80, "ascii").bytes, B({0x1B, 0x40}));
    EXPECT_FALSE(writer(80, "ascii").pc852);
    for (std::string cp : {"cp852", "ASCII", "", " ascii", "ascii "}) {
        EXPECT_EQ(writer(80, cp).bytes, B({0x1B, 0x40, 0x1B, 0x74, 0x12})) << '"' << cp << '"';
        EXPECT_TRUE(writer(80, cp).pc852);
    }
}

TEST(ReceiptWriteLine, LettersInBothTables) {
    struct Case {
        const char* text;
        Bytes pc852;
        Bytes ascii;
    } cases[] = {
        {"Čevapčiči ž", B({0xAC, 0x65, 0x76, 0x61, 0x70, 0x9F, 0x69, 0x9F, 0x69, 0x20, 0xA7}),
         B("Cevapcici z")},
        {"Müller", B({0x4D, 0x81, 0x6C, 0x6C, 0x65, 0x72}), B("M?ller")},
        {"Größe 5 €", B({0x47, 0x72, 0x94, 0xE1, 0x65, 0x20, 0x35, 0x20, 0x45, 0x55, 0x52}),
         B("Gr??e 5 EUR")},
        {"ĆćĐđ ÄäÖÜé", B({0x8F, 0x86, 0xD1, 0xD0, 0x20, 0x8E, 0x84, 0x99, 0x9A, 0x82}),
         B("CcDd ?????")},
        {"–—−· ‘’ “”„ … ×", B("---- '' \"\"\" ... x"), B("---- '' \"\"\" ... x")},
        // Code page 852 has these, the printer table does not: they stay "?".
        {"á°§", B("???"), B("???")},
        {"", B(""), B("")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appended(writer(80), [&](auto& w) { receipt_write_line(w, c.text); }),
                  c.pc852 + B({0x0A}))
            << c.text;
        EXPECT_EQ(appended(writer(80, "ascii"), [&](auto& w) { receipt_write_line(w, c.text); }),
                  c.ascii + B({0x0A}))
            << c.text;
    }
}

TEST(ReceiptWriteLine, ControlsFromDataPrintAsQuestionMarks) {
    // ESC p would kick the cash drawer, GS V would cut: a name carrying them prints as text.
    std::string name("Ana\x1Bp\x00\x19 \x1DV\x7F\r\tB", 14);
    EXPECT_EQ(appended(writer(80), [&](auto& w) { receipt_write_line(w, name); }),
              B("Ana?p?? ?V???B\n"));
    // An LF inside the text still starts a new printed line; broken UTF-8 is one "?" a byte.
    EXPECT_EQ(appended(writer(80), [&](auto& w) { receipt_write_line(w, "a\nb\xFF\xC3"); }),
              B("a\nb??\n"));
}

TEST(ReceiptRuleLine, WidthCopies) {
    EXPECT_EQ(appended(writer(80), [](auto& w) { receipt_rule_line(w, '='); }),
              Bytes(48, 0x3D) + B({0x0A}));
    EXPECT_EQ(appended(writer(58), [](auto& w) { receipt_rule_line(w, '-'); }),
              Bytes(32, 0x2D) + B({0x0A}));
}

TEST(ReceiptTwoColumns, RightTextEndsAtTheMargin) {
    struct Case {
        std::string left, right, line;
    } cases[] = {
        {"Subtotal:", "12,50", "Subtotal:" + std::string(18, ' ') + "12,50"},
        // 40 + 10 on 32: the left text keeps 21 characters, then one space.
        {std::string(40, 'L'), std::string(10, 'R'),
         std::string(21, 'L') + " " + std::string(10, 'R')},
        {"Left", std::string(32, 'R'), std::string(32, 'R')},
        {"Left", std::string(40, 'R'), std::string(40, 'R')},
        {"Left", std::string(31, 'R'), " " + std::string(31, 'R')},
        // Counted in characters before encoding: "Č" is one, "€" one (printed as three).
        {"Čaj", "1,00 €", "Čaj" + std::string(23, ' ') + "1,00 €"},
        {"", "", std::string(32, ' ')},
    };
    for (const auto& c : cases) {
        ReceiptWriter expected = writer(58);
        receipt_write_line(expected, c.line);
        ReceiptWriter got = writer(58);
        receipt_two_columns(got, c.left, c.right);
        EXPECT_EQ(got.bytes, expected.bytes) << c.left << " | " << c.right;
    }
}

TEST(WrapWords, Lines) {
    using L = std::vector<std::string>;
    struct Case {
        std::string text;
        std::size_t width;
        L lines;
    } cases[] = {
        {"Chocolate bar with hazelnuts 100 g", 16, L{"Chocolate bar", "with hazelnuts", "100 g"}},
        {std::string(40, 'x'), 32, L{std::string(32, 'x')}},
        {"", 32, L{""}},
        {"  ", 32, L{""}},
        {" \t a\u00A0\u3000b \n", 32, L{"a b"}},
        // The fit test uses the whole word, even when only its first `width` characters print.
        {"ab " + std::string(6, 'y'), 5, L{"ab", "yyyyy"}},
        {"aa bb", 5, L{"aa bb"}},
        {"aa bbb", 5, L{"aa", "bbb"}},
        {"Žže čč", 6, L{"Žže čč"}},
        // U+001F is not white space, U+0085 is.
        {"a\x1F"
         "b c\u0085d",
         32,
         L{"a\x1F"
           "b c d"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text;

    EXPECT_EQ(appended(writer(58), [](auto& w) { receipt_wrapped_text(w, "  "); }), B({0x0A}));
    EXPECT_EQ(appended(writer(58), [](auto& w) { receipt_wrapped_text(w, "one two"); }),
              B("one two\n"));
}

TEST(ReceiptQr, FiveCommands) {
    Bytes expected =
        B({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00}) +
        B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06}) +
        B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31}) +
        B({0x1D, 0x28, 0x6B, 0x08, 0x00, 0x31, 0x50, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35}) +
        B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
    EXPECT_EQ(appended(writer(80), [](auto& w) { receipt_qr(w, "12345", 6); }), expected);

    // Data bytes pass unchanged (no table, no LF); the length takes both bytes.
    std::string data(300, '\n');
    data[0] = '\xE8';
    Bytes got = appended(writer(80), [&](auto& w) { receipt_qr(w, data, 4); });
    ASSERT_EQ(got.size(), 9u + 8 + 8 + 8 + 300 + 8);
    EXPECT_EQ(got[25 + 3], 303 & 0xFF);
    EXPECT_EQ(got[25 + 4], 303 >> 8);
    EXPECT_EQ(got[25 + 8], 0xE8);

    // The store command cannot describe more; such a QR is left out rather than garbled.
    EXPECT_EQ(
        appended(writer(80),
                 [](auto& w) { receipt_qr(w, std::string(receipt_qr_max_data + 1, '1'), 4); }),
        Bytes{});
    EXPECT_EQ(appended(writer(80),
                       [](auto& w) { receipt_qr(w, std::string(receipt_qr_max_data, '1'), 4); })
                  .size(),
              receipt_qr_max_data + 41);
}

}  // namespace
}  // namespace kestrova::receipt
