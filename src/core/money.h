#pragma once
// Cart money: lines, totals, the discount spread and the VAT recap by rate.
// Money is signed 64-bit cents. Sums and products are formed in 128 bits and saturate at
// the 64-bit limits instead of wrapping; inside the normal range nothing differs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sales.h"
#include "models/checked.h"  // round_cents, saturate
#include "models/lists.h"    // VatRecapLine

namespace kestrova {

// One cart line; the items of a stored sale use the same record (without orig_price).
using CartLine = db::CartLine;

struct CartTotals {
    std::int64_t subtotal = 0;
    std::int64_t discount = 0;
    std::int64_t vat = 0;
    std::int64_t total = 0;

    bool operator==(const CartTotals&) const = default;
};

// price × qty; nothing when it does not fit in 64 bits.
std::optional<std::int64_t> checked_line_amount(std::int64_t price, std::int64_t qty);
// Sum of the line amounts; nothing when a product or the sum does not fit in 64 bits.
std::optional<std::int64_t> checked_lines_sum(std::span<const CartLine> lines);

// Sum of price × qty, saturating.
std::int64_t lines_sum(std::span<const CartLine> lines);

// Each line's share of a cart discount (clamped to 0 .. max(sum, 0)): every line but the last
// gets trunc(D × amount / G), the last the remainder, so the shares always add up to D.
std::vector<std::int64_t> spread_discount(std::span<const CartLine> lines, std::int64_t discount);

// The discount spread over the lines and the result grouped by rate, highest rate first.
std::vector<VatRecapLine> vat_recap(std::span<const CartLine> lines, std::int64_t discount,
                                    bool prices_include_vat);

// The raw discount before clamping: R(p × max(S, 0) / 100) for a percent discount (0 for an
// empty cart), else the fixed amount.
std::int64_t raw_discount(std::span<const CartLine> lines, std::optional<double> discount_pct,
                          std::int64_t discount_cents);

// Totals of a list of lines with a percent or fixed discount (cart_totals works through this).
CartTotals totals_of(std::span<const CartLine> lines, std::optional<double> discount_pct,
                     std::int64_t discount_cents, bool prices_include_vat);

// Totals without any discount.
CartTotals invoice_totals(std::span<const CartLine> lines, bool prices_include_vat);

}  // namespace kestrova
