// Lookup, language test, placeholder filling, money and quantity text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "i18n/i18n.h"

namespace kestrova {
namespace {

// tr never takes a temporary std::string, whose view would dangle; literals and lvalues are fine.
template <class S>
concept Translatable = requires(S&& s) {
    // The concept holds only when tr accepts an argument of type S. The static_asserts below
    // therefore pin down which argument kinds compile.
    tr(std::forward<S>(s));
};
static_assert(!Translatable<std::string>);
static_assert(!Translatable<std::string&&>);
static_assert(Translatable<std::string&>);
static_assert(Translatable<const std::string&>);
static_assert(Translatable<const char*>);
static_assert(Translatable<const char (&)[5]>);
static_assert(Translatable<std::string_view>);

// ui_language is global state read by tr, tr_fmt and the formatters. Resetting it before and after
// each test keeps a test that failed while Slovenian was on from changing later tests.
class I18n : public ::testing::Test {
protected:
    void SetUp() override { ui_language = 0; }
    void TearDown() override { ui_language = 0; }
};

TEST_F(I18n, LookupInEnglishReturnsTextUnchanged) {
    EXPECT_EQ(tr("Cash"), "Cash");
    EXPECT_EQ(tr("COPY"), "COPY");
    EXPECT_EQ(tr("not in the table"), "not in the table");
}

// Matching is exact and case-sensitive, with no trimming. "copy" is translated only because it is
// a key of its own.
TEST_F(I18n, LookupInSlovenianMatchesWholeTextOnly) {
    ui_language = 1;
    EXPECT_EQ(tr("Cash"), "Gotovina");
    EXPECT_EQ(tr("cash"), "cash");
    EXPECT_EQ(tr("Cash "), "Cash ");
    EXPECT_EQ(tr(" Cash"), " Cash");
    EXPECT_EQ(tr("Cas"), "Cas");
    EXPECT_EQ(tr(""), "");
    EXPECT_EQ(tr("COPY"), "KOPIJA");
    EXPECT_EQ(tr("copy"), "kopija");
    EXPECT_EQ(tr("Card / POS"), "Kartica / POS");
    EXPECT_EQ(tr("Bank Transfer"), "Bančno nakazilo");
    const std::string unknown = "Nothing like this";
    // For an unknown text the returned view points at the argument's own characters, not at a
    // copy.
    EXPECT_EQ(tr(unknown).data(), unknown.data());
}

TEST_F(I18n, LanguageTest) {
    // Accepted: sl, si and slv in any letter case, surrounded by ASCII or Unicode white space.
    for (const char* code :
         {"sl", "si", "slv", "SL", "Si", "SLV", "sLv", " slv\t", "  sl  ", "\tsi\n", "\r\nSL\v\f",
          "\xC2\xA0sl\xC2\xA0", "\xE3\x80\x80si\xE3\x80\x80", "\xC2\x85slv\xE2\x80\xA8",
          "\xE2\x80\x80\xE2\x80\x8A sl \xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80\xE2\x80\xA9"}) {
        EXPECT_TRUE(is_slovenian(code)) << code;
    }
    // Rejected: regional forms, longer or partial codes, and inner spaces.
    for (const char* code :
         {"sl-SI", "slo", "sv", "en", "", " ", "s l", "sl_SI", "SL-si", "slovenian",
          "\xE2\x80\x8Bsl",  // U+200B is not white space
          "s", "\xC5\xA1l"}) {
        EXPECT_FALSE(is_slovenian(code)) << code;
    }
}

TEST_F(I18n, SetUiLanguage) {
    // set_ui_language applies the same test. Anything else, including an empty string, sets
    // English (0).
    set_ui_language(" SL ");
    EXPECT_EQ(ui_language.load(), 1);
    EXPECT_EQ(tr("Cash"), "Gotovina");
    set_ui_language("sl-SI");
    EXPECT_EQ(ui_language.load(), 0);
    EXPECT_EQ(tr("Cash"), "Cash");
    set_ui_language("slv");
    EXPECT_EQ(ui_language.load(), 1);
    set_ui_language("");
    EXPECT_EQ(ui_language.load(), 0);
}

TEST_F(I18n, FormatLooksUpThenFills) {
    EXPECT_EQ(tr_fmt("Added {0}", {"Milk 1 l"}), "Added Milk 1 l");
    ui_language = 1;
    // The template is translated first and then filled. "VAT {0}%:" becomes "DDV {0} %:" and then
    // "DDV 9,5 %:". The argument itself is never translated.
    EXPECT_EQ(tr_fmt("Added {0}", {"Milk 1 l"}), "Dodano: Milk 1 l");
    EXPECT_EQ(tr_fmt("VAT {0}%:", {"9,5"}), "DDV 9,5 %:");
}

TEST_F(I18n, FormatLeavesPlaceholderWithoutArgument) {
    // A placeholder that has no argument stays literal text.
    EXPECT_EQ(tr_fmt("Saved to {0} but could not open: {1}", {"/tmp/a.pdf"}),
              "Saved to /tmp/a.pdf but could not open: {1}");
    EXPECT_EQ(tr_fmt("Added {0}", {}), "Added {0}");
    EXPECT_EQ(tr_fmt("Cash", {}), "Cash");
    ui_language = 1;
    EXPECT_EQ(tr_fmt("Cash", {}), "Gotovina");
}

TEST_F(I18n, FormatDropsSurplusArguments) {
    EXPECT_EQ(tr_fmt("Added {0}", {"a", "b", 3}), "Added a");
}

TEST_F(I18n, FormatNeverReadsArgumentTextAsTemplate) {
    // An argument's text is copied as it is, whatever placeholders it holds.
    EXPECT_EQ(tr_fmt("{0}: only {1} in stock", {"{1}", 5}), "{1}: only 5 in stock");
    EXPECT_EQ(tr_fmt("{0}: only {1} in stock", {"Milk", "{0}"}), "Milk: only {0} in stock");
    EXPECT_EQ(tr_fmt("{0} and {1}", {"{2}", "x", "y"}), "{2} and x");
    ui_language = 1;
    // In Slovenian the translated template decides where each argument goes. The argument "{1}"
    // still stays literal.
    EXPECT_EQ(tr_fmt("{0}: only {1} in stock", {"{1}", 5}), "{1}: na zalogi samo 5");
}

TEST_F(I18n, FormatOnePassNeverRescansInsertedText) {
    EXPECT_EQ(tr_fmt("a{0}b{0}c", {"{0}"}), "a{0}b{0}c");
    EXPECT_EQ(tr_fmt("{0}", {"{0}{0}"}), "{0}{0}");
    EXPECT_EQ(tr_fmt("{0}{0}{0}", {"x"}), "xxx");
    // There is no brace escape: the inner "{0}" is replaced and the outer braces remain. An
    // unclosed "{0" is kept, and "{01}" is not read as index 1.
    EXPECT_EQ(tr_fmt("{{0}}", {"x"}), "{x}");
    EXPECT_EQ(tr_fmt("{0", {"x"}), "{0");
    EXPECT_EQ(tr_fmt("{01}|{1}", {"a", "b"}), "{01}|b");
}

TEST_F(I18n, FormatRepeatsAndReordersPlaceholders) {
    EXPECT_EQ(tr_fmt("{1}-{0}-{1}", {"a", "b"}), "b-a-b");
}

TEST_F(I18n, FormatTwoDigitPlaceholders) {
    // "{10}" reads both digits and picks the eleventh argument, "k". It is not argument 1 followed
    // by a "0".
    EXPECT_EQ(tr_fmt("{10}|{1}|{0}", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}),
              "k|b|a");
}

TEST_F(I18n, FormatArgumentsRender) {
    const std::string s = "text";
    // Arguments may be strings, views and integers of either sign. The 64-bit extremes print
    // exactly.
    EXPECT_EQ(tr_fmt("{0} {1} {2} {3} {4} {5}",
                     {s, std::string_view("view"), -42, std::uint64_t{18446744073709551615u},
                      std::numeric_limits<std::int64_t>::min(), 0}),
              "text view -42 18446744073709551615 -9223372036854775808 0");
}

TEST_F(I18n, FormatTextNotInTableInBothLanguages) {
    EXPECT_EQ(tr_fmt("Unknown {0} text {1}", {"x", 2}), "Unknown x text 2");
    ui_language = 1;
    EXPECT_EQ(tr_fmt("Unknown {0} text {1}", {"x", 2}), "Unknown x text 2");
}

struct MoneyCase {
    std::int64_t cents;
    const char* en;
    const char* sl;
};

TEST_F(I18n, MoneyText) {
    // English groups thousands with commas and uses a decimal dot, and Slovenian swaps the two.
    // Groups of three count from the right: 123456 gives 1,234.56, while 99999 has no separator.
    const MoneyCase cases[] = {
        {0, "0.00", "0,00"},
        {5, "0.05", "0,05"},
        {-5, "-0.05", "-0,05"},
        {-100, "-1.00", "-1,00"},
        {99999, "999.99", "999,99"},
        {100000, "1,000.00", "1.000,00"},
        {123456, "1,234.56", "1.234,56"},
        {-123456, "-1,234.56", "-1.234,56"},
        {100000000, "1,000,000.00", "1.000.000,00"},
        {10000000, "100,000.00", "100.000,00"},
        {std::numeric_limits<std::int64_t>::max(), "92,233,720,368,547,758.07",
         "92.233.720.368.547.758,07"},
        {std::numeric_limits<std::int64_t>::min(), "-92,233,720,368,547,758.08",
         "-92.233.720.368.547.758,08"},
    };
    for (const MoneyCase& c : cases) {
        ui_language = 0;
        EXPECT_EQ(format_money(c.cents), c.en) << c.cents;
        ui_language = 1;
        EXPECT_EQ(format_money(c.cents), c.sl) << c.cents;
    }
}

struct QtyCase {
    double value;
    const char* en;
    const char* sl;
};

TEST_F(I18n, QuantityText) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values within 1e-9 of a whole number print as integers: 2.9999999999 gives 3, and -0.0 gives
    // 0 with no sign. Values beyond the int64 range clamp to its limits. NaN and the infinities
    // print as names. 9007199254740993.0 is stored as 9007199254740992, because doubles hold every
    // integer exactly only up to 2^53.
    const QtyCase cases[] = {
        {3.0, "3", "3"},
        {2.9999999999, "3", "3"},
        {0.0000000001, "0", "0"},
        {-0.0, "0", "0"},
        {-0.0000000001, "0", "0"},
        {2.5, "2.5", "2,5"},
        {-2.0, "-2", "-2"},
        {22.0, "22", "22"},
        {9.5, "9.5", "9,5"},
        {1234.5, "1234.5", "1234,5"},
        {0.00000002, "0.00000002", "0,00000002"},
        {1e20, "9223372036854775807", "9223372036854775807"},
        {-1e20, "-9223372036854775808", "-9223372036854775808"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
        // Beyond the Part's table.
        {0.1 + 0.2, "0.30000000000000004", "0,30000000000000004"},
        {-1.5, "-1.5", "-1,5"},
        {0.5, "0.5", "0,5"},
        {1.000000001, "1.000000001", "1,000000001"},  // difference not below 1e-9
        {9223372036854775808.0, "9223372036854775807", "9223372036854775807"},
        {-9223372036854775808.0, "-9223372036854775808", "-9223372036854775808"},
        {9007199254740993.0, "9007199254740992", "9007199254740992"},
        {1000000.0, "1000000", "1000000"},
    };
    for (const QtyCase& c : cases) {
        ui_language = 0;
        EXPECT_EQ(format_qty(c.value), c.en) << c.value;
        ui_language = 1;
        EXPECT_EQ(format_qty(c.value), c.sl) << c.value;
    }
}

TEST_F(I18n, PlainDecimal) {
    // Negative inputs get a minus sign, and INT64_MIN prints in full. The output has no grouping
    // and is the same in both languages.
    EXPECT_EQ(u64_to_decimal(0), "0");
    EXPECT_EQ(u64_to_decimal(7), "7");
    EXPECT_EQ(u64_to_decimal(1234567), "1234567");
    EXPECT_EQ(u64_to_decimal(-5), "-5");
    EXPECT_EQ(u64_to_decimal(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(u64_to_decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    ui_language = 1;
    EXPECT_EQ(u64_to_decimal(1234567), "1234567");
}

}  // namespace
}  // namespace kestrova
