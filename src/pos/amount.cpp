/*
 * Parses numbers typed by users. parse_plain_decimal accepts a strict sign, digits, point and
 * exponent form, and it sorts from_chars range errors into zero or failure. parse_amount strips
 * spaces and apostrophes and decides whether the last comma or point is a decimal or a thousands
 * mark. next_quick_discount walks a percentage list one value at a time through
 * QuickDiscountPieces, and parse_quick_discounts collects every value.
 */
#include "pos/amount.h"

#include "i18n/white_space.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kestrova {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the digits of the mantissa ("12.5" of "12.5e3") are all zero.
bool all_zero(std::string_view digits) {
    for (char c : digits)
        if (is_digit(c) && c != '0') return false;
    return true;
}

}  // namespace

// The grammar is checked by hand before from_chars: "5." and ".5" pass, while ".", "1e", "inf" and
// "nan" fail.
std::optional<double> parse_plain_decimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissa_start = i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Counts mantissa digits only, so a lone sign or point is refused.
    if (digits == 0) return std::nullopt;
    const std::string_view mantissa = text.substr(mantissa_start, i - mantissa_start);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    // from_chars takes no "+" and reports both overflow and underflow as out of range.
    const std::string_view body = text.substr(mantissa_start);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // A mantissa of zeros stays zero however large its exponent.
        if (all_zero(mantissa)) {
            value = 0.0;
        } else {
            // Decide the direction by the decimal exponent of the first significant digit.
            long long exp10 = 0;
            std::size_t e = body.find_first_of("eE");
            if (e != std::string_view::npos) {
                std::size_t k = e + 1;
                bool eneg = false;
                if (body[k] == '+' || body[k] == '-') eneg = body[k++] == '-';
                for (; k < body.size(); ++k) {
                    // Growth stops once the value reaches 100000, which keeps it from overflowing;
                    // beyond that only the direction of the exponent matters.
                    if (exp10 < 100000) exp10 = exp10 * 10 + (body[k] - '0');
                }
                if (eneg) exp10 = -exp10;
            }
            // Position of the first non-zero digit relative to the decimal point.
            long long pos = 0;
            bool seen_point = false, found = false;
            long long int_digits = 0, frac_zeros = 0;
            for (char c : mantissa) {
                if (c == '.') {
                    seen_point = true;
                    continue;
                }
                if (!seen_point) {
                    if (found || c != '0') {
                        found = true;
                        ++int_digits;
                    }
                } else if (!found) {
                    if (c == '0') {
                        ++frac_zeros;
                    } else {
                        found = true;
                    }
                }
            }
            // For example, "123.4" gives pos 3, and "0.004" gives pos -2 (two zeros after the
            // point). "0.004e400" then has 400 + (-2) > 0 and fails, while "1e-400" has -400 + 1 ≤
            // 0 and reads as zero.
            pos = int_digits > 0 ? int_digits : -frac_zeros;
            if (exp10 + pos > 0) return std::nullopt;  // too large: not finite
            value = 0.0;                               // too small: reads as zero
        }
    } else if (ec != std::errc{} || ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> parse_amount(std::string_view text) {
    // An empty field, or one of only spaces and apostrophes, reads as 0.
    if (text.empty()) return 0.0;
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = white_space_prefix(text.substr(i))) {
            i += n;
        } else if (text[i] == '\'') {
            ++i;
        } else {
            cleaned.push_back(text[i++]);
        }
    }
    if (cleaned.empty()) return 0.0;

    std::string_view rest = cleaned;
    bool negative = false;
    // Only '-' is handled here; a '+' passes through to parse_plain_decimal.
    if (rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }

    std::string number;
    // Only the last comma or point can be a decimal mark. For example, "1.234,56" becomes
    // "1234.56" and "1,234" becomes "1234" (three digits after a non-empty prefix). ",500" becomes
    // ".500", which is 0.5.
    const std::size_t mark = rest.find_last_of(",.");
    if (mark == std::string_view::npos) {
        number = rest;
    } else {
        std::string prefix;
        for (char c : rest.substr(0, mark))
            if (c != ',' && c != '.') prefix.push_back(c);
        const std::string_view suffix = rest.substr(mark + 1);
        const bool thousands = suffix.size() == 3 && is_digit(suffix[0]) && is_digit(suffix[1]) &&
                               is_digit(suffix[2]) && !prefix.empty();
        number = prefix;
        if (!thousands) number.push_back('.');
        number.append(suffix);
    }
    auto value = parse_plain_decimal(number);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// Pieces split on comma, semicolon or space. Empty pieces are skipped and trailing '%' signs
// stripped, and a value outside (0, 100] or one that fails to parse is skipped silently. For
// example, "10%, 15;abc 120" yields 10, then 15, then none.
std::optional<double> next_quick_discount(QuickDiscountPieces& pieces) {
    while (!pieces.done) {
        const std::size_t cut = pieces.rest.find_first_of(",; ");
        std::string_view piece;
        if (cut == std::string_view::npos) {
            piece = pieces.rest;
            pieces.rest = {};
            // done is set when the last piece is taken, so later calls return none at once.
            pieces.done = true;
        } else {
            piece = pieces.rest.substr(0, cut);
            pieces.rest.remove_prefix(cut + 1);
        }
        piece = trim_white_space(piece);
        if (piece.empty()) continue;
        while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
        auto v = parse_plain_decimal(piece);
        if (v && *v > 0.0 && *v <= 100.0) return v;
    }
    return std::nullopt;
}

// Collects every accepted value in input order; with no valid pieces the vector is empty.
std::vector<double> parse_quick_discounts(std::string_view text) {
    std::vector<double> out;
    QuickDiscountPieces pieces{text};
    while (auto v = next_quick_discount(pieces)) out.push_back(*v);
    return out;
}

}  // namespace kestrova
