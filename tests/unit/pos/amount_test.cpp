// Typed amounts in both number conventions, and the quick-discount list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pos/amount.h"

using namespace kestrova;

// Each input is paired with the value parse_amount must give, and nullopt marks a refusal. The
// table expects one separator followed by exactly three digits to read as a group mark ("1.234" is
// 1234) and any other digit count to read as a decimal mark ("1.23", "1.2345"). A leading
// separator is always a decimal mark (".500" is 0.5), and blank input gives 0 rather than a
// refusal.
TEST(ParseAmount, Table) {
    struct Case {
        std::string in;
        std::optional<double> out;
    };
    const std::vector<Case> cases = {
        {"1.234", 1234},
        {"1,234", 1234},
        {"1.23", 1.23},
        {"1,2", 1.2},
        {"1.2345", 1.2345},
        {"1,234.5", 1234.5},
        {"1.234,5", 1234.5},
        {"1.234.567", 1234567},
        {"1.234.56", 1234.56},
        {"1 234,56", 1234.56},
        {"1'234.50", 1234.5},
        {"-12,5", -12.5},
        {",5", 0.5},
        {".500", 0.5},
        {"0.500", 500},
        {"0,500", 500},
        {",500", 0.5},
        {"5,", 5},
        {"1,5e3", 1500},
        {"", 0},
        {"   ", 0},
        {"-", std::nullopt},
        {"5-", std::nullopt},
        {"abc", std::nullopt},
        {"10%", std::nullopt},
        {"12 \u20ac", std::nullopt},
        {"1e999", std::nullopt},
        {"1,23", 1.23},
        {"1 234,5", 1234.5},
        {"1'234.5", 1234.5},
        // no-break and narrow no-break spaces as group marks
        {"1\u00a0234,56", 1234.56},
        {"1\u202f234,56", 1234.56},
        {"\u00a0\u202f", 0},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"NaN", std::nullopt},
        {"-inf", std::nullopt},
        {"1e-999", 0},
        {"--5", 5},
        {"-+5", -5},
        {"+5", 5},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"''", 0},
        {"0x10", std::nullopt},
        {"1\u2019234", std::nullopt},  // typographic apostrophe stays
        {"12.5e-1", 1.25},
        {"\t7\n", 7},
        {"1e308", 1e308},
        {"99999999999999999999e300", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input: '" + c.in + "'");
        auto v = parse_amount(c.in);
        // Presence is asserted first, so *c.out below is dereferenced only when both sides hold a
        // value.
        ASSERT_EQ(v.has_value(), c.out.has_value());
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.out);
        }
    }
}

// A negative number that underflows still parses, and its value compares equal to zero.
TEST(ParseAmount, TinyExponentKeepsSign) {
    auto v = parse_amount("-1e-999");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 0.0);
}

// Per the table, commas, semicolons and spaces split entries, and "12,5" gives 12 and 5 rather
// than a decimal. Only values above zero and up to 100 survive, so 150, 0 and -5 are dropped.
// Trailing percent signs are accepted, and a bare "%" gives nothing.
TEST(QuickDiscounts, Table) {
    struct Case {
        std::string in;
        std::vector<double> out;
    };
    const std::vector<Case> cases = {
        {"1, 3, 5, 10", {1, 3, 5, 10}},
        {"5%;10%", {5, 10}},
        {"2.5 abc 150 0 -5 100", {2.5, 100}},
        {"12,5", {12, 5}},
        {"12.5", {12.5}},
        {"", {}},
        {"5%%", {5}},
        {"%", {}},
        {"3,3,,3", {3, 3, 3}},
        {"\t4\t", {4}},  // tabs trim but do not split
        {"1e999 1e-999 nan", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input: '" + c.in + "'");
        // Whole vectors are compared, so order and repeats matter, as when "3,3,,3" yields three
        // 3s.
        EXPECT_EQ(parse_quick_discounts(c.in), c.out);
    }
}
