// Cart money: the worked examples, the edge list, and properties over random carts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/money.h"

using namespace kestrova;

namespace {

// Builds a cart line with a fixed name. Price and quantity are integer amounts, with price in
// cents.
CartLine line(std::int64_t price, std::int64_t qty, double rate, std::int64_t id = 0) {
    CartLine l;
    l.product_id = id;
    l.name = "p";
    l.price = price;
    l.qty = qty;
    l.vat_rate = rate;
    return l;
}

// When `pct` is set it gives a percentage discount; when it is nullopt, `cents` is a fixed
// discount. `incl` says whether prices include VAT. `totals` is {subtotal, discount, VAT, total},
// and each row is {rate, base, VAT}.
struct TotalsCase {
    const char* what;
    std::vector<CartLine> lines;
    std::optional<double> pct;
    std::int64_t cents;
    bool incl;
    CartTotals totals;
    std::vector<VatRecapLine> rows;
};

}  // namespace

// Halves round away from zero, NaN gives 0, and values outside int64 saturate. 2^63 is one past
// the maximum and still clamps.
TEST(Money, RoundCentsHalvesAwayAndSaturates) {
    EXPECT_EQ(round_cents(2.5), 3);
    EXPECT_EQ(round_cents(-2.5), -3);
    EXPECT_EQ(round_cents(22.4999), 22);
    EXPECT_EQ(round_cents(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(round_cents(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(round_cents(-1e30), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(round_cents(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(round_cents(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(round_cents(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::max());
}

// Worked "10% incl" case: 2×1000 + 500 = 2500, and 10% of that is 250. The 22% line takes 200 of
// it, leaving 1800, so its base is round(1800/1.22) = 1475 and its VAT 325. The 9.5% line has 450
// left, so 411 base and 39 VAT. Total VAT is 364 and the total 2250. In "remainder and grouping"
// the shares are 33, 33, 34, so the 22% row holds 967 + 966 = 1933.
TEST(Money, WorkedExamplesAndEdges) {
    const std::vector<CartLine> two = {line(1000, 2, 22.0), line(500, 1, 9.5)};
    const std::vector<CartLine> three = {line(1000, 1, 22.0), line(1000, 1, 9.5),
                                         line(1000, 1, 22.0)};
    const std::vector<TotalsCase> cases = {
        {"10% incl",
         two,
         10.0,
         0,
         true,
         {2500, 250, 364, 2250},
         {{22.0, 1475, 325}, {9.5, 411, 39}}},
        {"10% excl",
         two,
         10.0,
         0,
         false,
         {2500, 250, 439, 2689},
         {{22.0, 1800, 396}, {9.5, 450, 43}}},
        {"remainder and grouping",
         three,
         std::nullopt,
         100,
         true,
         {3000, 100, 433, 2900},
         {{22.0, 1584, 349}, {9.5, 883, 84}}},
        {"half rounds up",
         {line(250, 1, 9.0)},
         std::nullopt,
         0,
         false,
         {250, 0, 23, 273},
         {{9.0, 250, 23}}},
        {"5% of 1010", {line(1010, 1, 0.0)}, 5.0, 0, true, {1010, 51, 0, 959}, {{0.0, 959, 0}}},
        {"empty with pct", {}, 50.0, 0, true, {0, 0, 0, 0}, {}},
        {"empty with amount", {}, std::nullopt, 500, false, {0, 0, 0, 0}, {}},
        {"amount above subtotal incl",
         two,
         std::nullopt,
         99999,
         true,
         {2500, 2500, 0, 0},
         {{22.0, 0, 0}, {9.5, 0, 0}}},
        {"amount above subtotal excl",
         two,
         std::nullopt,
         99999,
         false,
         {2500, 2500, 0, 0},
         {{22.0, 0, 0}, {9.5, 0, 0}}},
        {"negative amount is none",
         two,
         std::nullopt,
         -300,
         false,
         {2500, 0, 488, 2988},
         {{22.0, 2000, 440}, {9.5, 500, 48}}},
        {"100%", two, 100.0, 0, true, {2500, 2500, 0, 0}, {{22.0, 0, 0}, {9.5, 0, 0}}},
        {"one line takes all",
         {line(999, 1, 22.0)},
         std::nullopt,
         99,
         false,
         {999, 99, 198, 1098},
         {{22.0, 900, 198}}},
        {"last line goes negative",
         {line(1, 1, 22.0), line(1, 1, 9.5), line(1, 1, 5.0), line(0, 1, 0.0)},
         std::nullopt,
         2,
         false,
         {3, 2, 0, 1},
         {{22.0, 1, 0}, {9.5, 1, 0}, {5.0, 1, 0}, {0.0, -2, 0}}},
        {"near rates share a row",
         {line(100, 1, 9.5), line(100, 1, 9.499)},
         std::nullopt,
         0,
         false,
         {200, 0, 19, 219},
         {{9.5, 200, 19}}},
        {"first rate names the row",
         {line(100, 1, 9.499), line(100, 1, 9.5)},
         std::nullopt,
         0,
         false,
         {200, 0, 19, 219},
         {{9.499, 200, 19}}},
        {"highest first whatever the order",
         {line(100, 1, 5.0), line(100, 1, 22.0), line(100, 1, 5.0)},
         std::nullopt,
         0,
         false,
         {300, 0, 32, 332},
         {{22.0, 100, 22}, {5.0, 200, 10}}},
        {"zero rate",
         {line(1234, 1, 0.0)},
         std::nullopt,
         0,
         true,
         {1234, 0, 0, 1234},
         {{0.0, 1234, 0}}},
    };
    // `vat_recap` is given the unclamped `raw_discount`. Cases such as 99999 or -300 therefore
    // check that it clamps on its own, just as `totals_of` does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(totals_of(c.lines, c.pct, c.cents, c.incl), c.totals);
        EXPECT_EQ(vat_recap(c.lines, raw_discount(c.lines, c.pct, c.cents), c.incl), c.rows);
    }
}

TEST(Money, SharesOfTheThreeLineExample) {
    const std::vector<CartLine> three = {line(1000, 1, 22.0), line(1000, 1, 9.5),
                                         line(1000, 1, 22.0)};
    // 100 split over three equal lines gives 33 each by proportion, and the last line takes the 1
    // left over.
    EXPECT_EQ(spread_discount(three, 100), (std::vector<std::int64_t>{33, 33, 34}));
    const std::vector<CartLine> ones = {line(1, 1, 0), line(1, 1, 0), line(1, 1, 0), line(0, 1, 0)};
    // Each 1-cent line gets floor(2×1/3) = 0. The leftover 2 goes to the last line even though its
    // amount is 0, which makes its net -2.
    EXPECT_EQ(spread_discount(ones, 2), (std::vector<std::int64_t>{0, 0, 0, 2}));
}

TEST(Money, InvoiceTotalsHaveNoDiscount) {
    const std::vector<CartLine> two = {line(1000, 2, 22.0), line(500, 1, 9.5)};
    // Excluded: 2000×22% = 440 plus 500×9.5% = 47.5, which rounds to 48, giving 488. Included:
    // 2000 splits into 1639 + 361 and 500 into 457 + 43, giving 404 VAT, and the total stays 2500.
    EXPECT_EQ(invoice_totals(two, false), (CartTotals{2500, 0, 488, 2988}));
    EXPECT_EQ(invoice_totals(two, true), (CartTotals{2500, 0, 404, 2500}));
}

// Over many random carts: the shares add up to the discount, each row's base and VAT add up to
// its net (VAT included), and the totals agree with the rows.
TEST(Money, RandomCartsKeepTheirSums) {
    // A fixed seed makes every run draw the same carts.
    std::mt19937_64 rng(20240611);
    // 9.499 sits next to 9.5 so that near-rate grouping happens in random carts.
    const double rates[] = {22.0, 9.5, 5.0, 0.0, 8.5, 9.499};
    for (int n = 0; n < 10000; ++n) {
        std::vector<CartLine> lines;
        const int count = static_cast<int>(rng() % 12) + 1;
        for (int i = 0; i < count; ++i) {
            const std::int64_t price =
                static_cast<std::int64_t>(rng() % 2000000) - (rng() % 10 == 0 ? 50000 : 0);
            lines.push_back(
                line(price, static_cast<std::int64_t>(rng() % 50) + 1, rates[rng() % 6]));
        }
        std::int64_t s = 0;
        for (const auto& l : lines) s += l.price * l.qty;
        const bool pct = rng() % 2 == 0;
        // The percentage runs from 0.0 to 100.0 in steps of 0.1.
        const std::optional<double> p =
            pct ? std::optional<double>(static_cast<double>(rng() % 1001) / 10.0) : std::nullopt;
        // The range starts at -1000, so negative amounts, which count as no discount, also occur.
        const std::int64_t cents = static_cast<std::int64_t>(rng() % 3000000) - 1000;
        const bool incl = rng() % 2 == 0;

        const std::int64_t d0 = raw_discount(lines, p, cents);
        // The expected applied discount: 0 when the raw value is negative, otherwise capped at the
        // subtotal, and 0 when the subtotal is not positive.
        const std::int64_t d = d0 < 0 ? 0 : std::min(d0, std::max<std::int64_t>(s, 0));
        // It is given the raw value, so the shares must clamp themselves to add up to `d`.
        const auto shares = spread_discount(lines, d0);
        std::int64_t share_sum = 0;
        for (auto sh : shares) share_sum += sh;
        ASSERT_EQ(share_sum, d);

        const auto rows = vat_recap(lines, d0, incl);
        std::int64_t nets = 0, vat = 0;
        for (const auto& r : rows) {
            nets += incl ? r.base + r.vat : r.base;
            vat += r.vat;
        }
        // In included mode a row's base plus VAT is its net, so the rows must add up to subtotal
        // minus discount with no cent lost to rounding.
        ASSERT_EQ(nets, s - d);
        const CartTotals t = totals_of(lines, p, cents, incl);
        ASSERT_EQ(t.subtotal, s);
        ASSERT_EQ(t.discount, d);
        ASSERT_EQ(t.vat, vat);
        ASSERT_EQ(t.total, incl ? s - d : s - d + vat);
    }
}

// Amounts beyond 64 bits stop at the limits instead of wrapping.
TEST(Money, OverflowSaturatesAndIsDetected) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::vector<CartLine> huge = {line(max / 2, 3, 22.0), line(max, 1, 9.5)};
    // Returns empty on overflow (3 × max/2 exceeds int64) and the product otherwise, negatives
    // included.
    EXPECT_FALSE(checked_line_amount(max / 2, 3));
    EXPECT_EQ(checked_line_amount(-4, 5), -20);
    EXPECT_FALSE(checked_lines_sum(huge));
    EXPECT_EQ(checked_lines_sum(std::vector<CartLine>{line(max - 1, 1, 0), line(1, 1, 0)}), max);
    // `lines_sum` clamps at the int64 maximum instead of failing like its checked form.
    EXPECT_EQ(lines_sum(huge), max);
    const CartTotals t = totals_of(huge, 50.0, 0, false);
    EXPECT_EQ(t.subtotal, max);
    EXPECT_GT(t.discount, 0);
    EXPECT_GE(t.total, t.subtotal - t.discount);  // never wrapped below the net
    // Even with a saturated discount, `vat_recap` still yields one row per rate.
    const auto rows = vat_recap(huge, max, true);
    ASSERT_EQ(rows.size(), 2u);
}
