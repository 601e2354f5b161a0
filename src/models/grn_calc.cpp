/*
 * Computes every figure of a goods received note line from its qty, total value, margin and VAT
 * rate, each step feeding the next.
 */
#include "models/grn_calc.h"

#include "models/checked.h"

namespace kestrova {

GrnLineCalc calc_grn_line(const GrnLine& line) {
    GrnLineCalc c;
    const double qty = static_cast<double>(line.qty);
    // A qty of 0 gives a cost of 0 instead of a division by zero. Example: value 1000 and qty 4
    // give cost 2.5.
    c.cost = line.qty != 0 ? static_cast<double>(line.value) / 100.0 / qty : 0.0;
    c.margin_unit = c.cost * line.margin_pct / 100.0;
    c.purchase_price = round_cents(c.cost * 100.0);
    c.margin_cents = round_cents(c.margin_unit * 100.0);
    // Continuing the example with margin 20 and VAT 22: margin_unit is 0.5, net is 300, vat is 66
    // and gross is 366.
    c.net = round_cents((c.cost + c.margin_unit) * 100.0);
    c.vat = round_cents(static_cast<double>(c.net) * line.vat_rate / 100.0);
    c.gross = sat_add(c.net, c.vat);
    c.margin_total = round_cents(c.margin_unit * qty * 100.0);
    c.value_net = sat_mul(line.qty, c.net);
    c.vat_total = sat_mul(line.qty, c.vat);
    c.value_gross = sat_mul(line.qty, c.gross);
    return c;
}

}  // namespace kestrova
