#pragma once
// The one calculation of a goods received note line: what the draft store keeps as the sale
// prices, what posting writes to the product, and the figures of the printed note.
//
// Each step is 64-bit floating point in the order written below (a different order rounds
// differently); rounding is half away from zero and saturates at the 64-bit limits, NaN is 0.
#include <cstdint>

#include "models/documents.h"

namespace kestrova {

struct GrnLineCalc {
    double cost = 0;                  // purchase price per unit, currency units: value/100/qty
    double margin_unit = 0;           // margin per unit, currency units: cost × margin_pct / 100
    std::int64_t purchase_price = 0;  // cents: round(cost × 100)
    std::int64_t margin_cents = 0;    // cents: round(margin_unit × 100)
    std::int64_t net = 0;             // sale price per unit excluding VAT, cents
    std::int64_t vat = 0;             // VAT per unit, cents: round(net × vat_rate / 100)
    std::int64_t gross = 0;           // net + vat
    std::int64_t margin_total = 0;    // cents: round(margin_unit × qty × 100)
    std::int64_t value_net = 0;       // net × qty
    std::int64_t vat_total = 0;       // vat × qty
    std::int64_t value_gross = 0;     // gross × qty

    bool operator==(const GrnLineCalc&) const = default;
};

GrnLineCalc calc_grn_line(const GrnLine& line);

// The product's new sale price when the line is posted: the gross price when prices include
// VAT, else the net one.
inline std::int64_t grn_sale_price(const GrnLineCalc& calc, bool prices_include_vat) {
    return prices_include_vat ? calc.gross : calc.net;
}

}  // namespace kestrova
