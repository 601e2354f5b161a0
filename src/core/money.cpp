/*
 * Computes cart money in signed 64-bit cents: line amounts come from 128-bit products, the
 * discount is clamped and spread over the lines in proportion to their amounts, the discounted
 * amounts are grouped by VAT rate for the recap, and totals_of combines subtotal, discount and
 * recap VAT.
 */
#include "core/money.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova {

namespace {

__int128 amount128(const CartLine& l) {
    return static_cast<__int128>(l.price) * l.qty;
}

// The clamp both the totals and the recap apply: 0 .. max(G, 0).
std::int64_t clamp_discount(std::int64_t discount, std::int64_t gross) {
    // Examples: a discount of 500 on a gross of 300 becomes 300; any discount on a gross of -100
    // becomes 0, as does any negative discount.
    if (discount < 0) return 0;
    return std::min(discount, std::max<std::int64_t>(gross, 0));
}

// One recap row: key is the rate times 100 passed through round_cents, so rates with the same key
// share a row, which keeps the first such line's rate.
struct Group {
    std::int64_t key;
    double rate;
    __int128 amount;
};

}  // namespace

std::optional<std::int64_t> checked_line_amount(std::int64_t price, std::int64_t qty) {
    return checked_mul(price, qty);
}

std::optional<std::int64_t> checked_lines_sum(std::span<const CartLine> lines) {
    std::int64_t sum = 0;
    for (const CartLine& l : lines) {
        auto a = checked_line_amount(l.price, l.qty);
        auto s = a ? checked_add(sum, *a) : std::nullopt;
        // The first product or running sum that does not fit ends with nothing; an empty span
        // gives 0.
        if (!s) return std::nullopt;
        sum = *s;
    }
    return sum;
}

std::int64_t lines_sum(std::span<const CartLine> lines) {
    __int128 sum = 0;
    // Each line is saturated before adding, so one huge line counts at most the 64-bit limit.
    for (const CartLine& l : lines) sum += saturate(amount128(l));
    return saturate(sum);
}

std::vector<std::int64_t> spread_discount(std::span<const CartLine> lines, std::int64_t discount) {
    std::vector<std::int64_t> shares;
    shares.reserve(lines.size());
    const std::int64_t gross = lines_sum(lines);
    const std::int64_t d = clamp_discount(discount, gross);
    // Running total of the shares handed out; with gross below 1 the clamp makes d 0, so every
    // share stays 0 and nothing is divided by gross.
    __int128 given = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        __int128 share = 0;
        // Example: amounts 100 and 300 with a discount of 50 give gross 400, the first line
        // trunc(50 × 100 / 400) = 12 and the last 50 − 12 = 38.
        if (i + 1 == lines.size()) {
            share = static_cast<__int128>(d) - given;  // the last line takes the remainder
        } else if (gross >= 1) {
            // |d| <= gross and |amount| < 2^63: the product is exact in 128 bits and the
            // quotient (truncated toward zero) is never larger than the amount.
            share = static_cast<__int128>(d) * saturate(amount128(lines[i])) / gross;
        }
        given += share;
        shares.push_back(saturate(share));
    }
    return shares;
}

std::vector<VatRecapLine> vat_recap(std::span<const CartLine> lines, std::int64_t discount,
                                    bool prices_include_vat) {
    std::vector<VatRecapLine> out;
    if (lines.empty()) return out;
    const std::vector<std::int64_t> shares = spread_discount(lines, discount);

    std::vector<Group> groups;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const __int128 net = static_cast<__int128>(saturate(amount128(lines[i]))) - shares[i];
        const std::int64_t key = round_cents(lines[i].vat_rate * 100.0);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [key](const Group& g) { return g.key == key; });
        if (it != groups.end()) {
            it->amount += net;
        } else {
            groups.push_back({key, lines[i].vat_rate, net});
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.key > b.key; });

    out.reserve(groups.size());
    for (const Group& g : groups) {
        const std::int64_t a = saturate(g.amount);
        const double ad = static_cast<double>(a);
        const double r = g.rate;
        VatRecapLine row;
        row.rate = r;
        if (prices_include_vat) {
            // Example: 12200 at 22% gives 12200 − 12200/1.22 = 2200 VAT on a base of 10000;
            // without VAT included, 10000 at 22% gives 2200 on a base of 10000.
            row.vat = round_cents(ad - ad / ((r / 100.0) + 1.0));
            row.base = saturate(static_cast<__int128>(a) - row.vat);
        } else {
            row.vat = round_cents((ad * r) / 100.0);
            row.base = a;
        }
        out.push_back(row);
    }
    return out;
}

std::int64_t raw_discount(std::span<const CartLine> lines, std::optional<double> discount_pct,
                          std::int64_t discount_cents) {
    // A set percent wins over the fixed amount; 10% of a gross of 2550 gives 255 after
    // round_cents.
    if (!discount_pct) return discount_cents;
    if (lines.empty()) return 0;
    const std::int64_t gross = std::max<std::int64_t>(lines_sum(lines), 0);
    return round_cents((*discount_pct * static_cast<double>(gross)) / 100.0);
}

CartTotals totals_of(std::span<const CartLine> lines, std::optional<double> discount_pct,
                     std::int64_t discount_cents, bool prices_include_vat) {
    CartTotals t;
    t.subtotal = lines_sum(lines);
    t.discount = clamp_discount(raw_discount(lines, discount_pct, discount_cents), t.subtotal);
    __int128 vat = 0;
    for (const VatRecapLine& row : vat_recap(lines, t.discount, prices_include_vat)) vat += row.vat;
    t.vat = saturate(vat);
    // Example: subtotal 10000, discount 1000 and 22% VAT added on top give 1980 VAT and a total of
    // 10980; with VAT included the total stays 9000.
    __int128 total = static_cast<__int128>(t.subtotal) - t.discount;
    if (!prices_include_vat) total += t.vat;
    t.total = saturate(total);
    return t;
}

CartTotals invoice_totals(std::span<const CartLine> lines, bool prices_include_vat) {
    return totals_of(lines, std::nullopt, 0, prices_include_vat);
}

}  // namespace kestrova
