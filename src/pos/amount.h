#pragma once
// Typed amounts in either way of writing numbers (decimal comma or point, with group marks),
// and the quick-discount list of the settings.
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova {

// The value of a typed amount, or nothing when the text is no valid amount. An empty or blank
// text reads as 0. The last "," or "." is the decimal mark unless exactly three ASCII digits
// follow it and something stands before it.
std::optional<double> parse_amount(std::string_view text);

// The plain decimal grammar: [+-] digits with at most one "." and an optional exponent; the
// whole text. Nothing when the text does not match or the value is not finite (an exponent
// too small gives 0).
std::optional<double> parse_plain_decimal(std::string_view text);

// The unread rest of a quick-discount text.
struct QuickDiscountPieces {
    std::string_view rest;
    bool done = false;
};
// The next accepted percentage (0 < v ≤ 100), or nothing when the pieces are exhausted.
std::optional<double> next_quick_discount(QuickDiscountPieces& pieces);
// Every accepted percentage in the order written.
std::vector<double> parse_quick_discounts(std::string_view text);

}  // namespace kestrova
