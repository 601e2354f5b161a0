// The goods received note line calculation: the worked examples of posting and of the printed
// note, rounding half away from zero, and saturation on absurd input.
#include "models/grn_calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrova;

namespace {

GrnLine line(std::int64_t qty, std::int64_t value, double margin, double vat) {
    return GrnLine{std::nullopt, "C", "Item", "kos", qty, value, margin, vat};
}

}  // namespace

TEST(GrnLineCalc, WorkedExamples) {
    struct Case {
        GrnLine line;
        std::int64_t purchase, net, vat, gross, margin_total;
    };
    const Case cases[] = {
        // 10/3 per unit, margin 20 %: net 400, VAT 88.
        {line(3, 1000, 20, 22), 333, 400, 88, 488, 200},
        // cost 2.5, net round(312.5) = 313, VAT round(29.735) = 30.
        {line(4, 1000, 25, 9.5), 250, 313, 30, 343, 250},
        // net round(2598.7) = 2599.
        {line(1, 1999, 30, 0), 1999, 2599, 0, 2599, 600},
        // purchase price round(0.5) = 1.
        {line(2, 1, 0, 0), 1, 1, 0, 1, 0},
        // 1.25 per unit, margin 0.375, net round(162.5) = 163, VAT round(35.86) = 36.
        {line(10, 1250, 30, 22), 125, 163, 36, 199, 375},
        // quantity 0: every derived figure is 0.
        {line(0, 1000, 50, 22), 0, 0, 0, 0, 0},
        {line(4, 1000, 50, 22), 250, 375, 83, 458, 500},
        {line(-2, 1000, 0, 0), -500, -500, 0, -500, 0},
        {line(1, 1, 50, 0), 1, 2, 0, 2, 1},  // 1.5 and 0.5 round away from zero
    };
    for (const Case& c : cases) {
        const GrnLineCalc r = calc_grn_line(c.line);
        SCOPED_TRACE(testing::Message() << c.line.qty << " x " << c.line.value << " @ "
                                        << c.line.margin_pct << "% / " << c.line.vat_rate << "%");
        EXPECT_EQ(r.purchase_price, c.purchase);
        EXPECT_EQ(r.net, c.net);
        EXPECT_EQ(r.vat, c.vat);
        EXPECT_EQ(r.gross, c.gross);
        EXPECT_EQ(r.margin_total, c.margin_total);
        EXPECT_EQ(r.value_net, c.line.qty * c.net);
        EXPECT_EQ(r.vat_total, c.line.qty * c.vat);
        EXPECT_EQ(r.value_gross, c.line.qty * c.gross);
        EXPECT_EQ(grn_sale_price(r, true), c.gross);
        EXPECT_EQ(grn_sale_price(r, false), c.net);
    }
}

TEST(GrnLineCalc, MarginTotalFromTheUnroundedUnitMargin) {
    // 3 × 0.3333… = 1.00 although the printed unit margin is 0.33.
    const GrnLineCalc r = calc_grn_line(line(3, 1000, 10, 0));
    EXPECT_EQ(r.margin_cents, 33);
    EXPECT_EQ(r.margin_total, 100);
}

TEST(GrnLineCalc, SaturatesAndTreatsNaNAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();

    GrnLineCalc r = calc_grn_line(line(1, max, inf, 0));
    EXPECT_EQ(r.net, max);
    EXPECT_EQ(r.gross, max);

    r = calc_grn_line(line(1, max, 0, 1e300));  // the gross price cannot overflow
    EXPECT_EQ(r.vat, max);
    EXPECT_EQ(r.gross, max);

    r = calc_grn_line(line(1, 100, std::nan(""), 22));
    EXPECT_EQ(r.net, 0);
    EXPECT_EQ(r.gross, 0);

    r = calc_grn_line(line(max, max, 0, 0));  // 1 cent a unit, times the largest quantity
    EXPECT_EQ(r.net, 1);
    EXPECT_EQ(r.value_net, max);
    r = calc_grn_line(line(2, max, 0, 0));  // 2 × 2^62 cents
    EXPECT_EQ(r.net, std::int64_t{1} << 62);
    EXPECT_EQ(r.value_net, max);
    r = calc_grn_line(line(-2, max, 0, 0));  // -2 × -2^62
    EXPECT_EQ(r.value_net, max);
    r = calc_grn_line(line(1, min, 0, 0));
    EXPECT_EQ(r.value_net, min);
}
