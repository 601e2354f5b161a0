/*
 * Turns stored values into the texts and sub-records of the point-of-sale view. Amount texts
 * without grouping are built here digit by digit, with the decimal mark chosen from the current
 * ui_language. money_text instead relies on format_money for its grouping. The label helpers
 * translate through tr and tr_fmt. The seller, customer and category builders combine the name and
 * colour helpers into the records the view holds.
 */
#include "models/pos_view.h"
#include "i18n/white_space.h"

#include <utility>

#include "i18n/i18n.h"
#include "json/hex.h"
#include "models/command_args.h"
#include "models/text.h"

namespace kestrova {

SaleResult sale_completed() {
    // ok with no error, and the seller choice stays closed.
    return SaleResult{true, std::nullopt, false};
}

SaleResult sale_refused(std::string reason, bool open_seller) {
    return SaleResult{false, std::move(reason), open_seller};
}

Result<std::string> respond_pos_view(const Result<PosView>& outcome) {
    return respond(outcome);
}
Result<std::string> respond_sale_result(const Result<SaleResult>& outcome) {
    return respond(outcome);
}

namespace {

char decimal_mark() {
    // Read atomically on each call, so a language change affects the next text built. Only the
    // value 1 selects a comma.
    return ui_language.load() == 1 ? ',' : '.';
}

// "units<mark>cc" of a magnitude, no grouping.
std::string units_and_cents(std::uint64_t magnitude, char mark) {
    // Example: 123456 gives "1234", then the mark, then "5" and "6": "1234.56". 5 gives "0.05".
    std::string out = std::to_string(magnitude / 100);
    out += mark;
    // The cents are always written as two digits, keeping the leading zero.
    const auto cents = static_cast<unsigned>(magnitude % 100);
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
    return out;
}

}  // namespace

std::string money_text(std::string_view currency_symbol, std::int64_t cents) {
    std::string out(currency_symbol);
    out += format_money(cents);
    return out;
}

std::string plain_amount_text(std::int64_t cents) {
    // Unsigned magnitude: the most negative amount has no signed negation.
    const std::uint64_t magnitude =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::string out = cents < 0 ? "-" : "";
    out += units_and_cents(magnitude, decimal_mark());
    return out;
}

std::string discount_input_text(std::optional<double> discount_pct, std::int64_t discount_cents) {
    // A percent takes precedence even when discount_cents is also set.
    if (discount_pct) return format_qty(*discount_pct);
    // A zero or negative fixed discount leaves the field empty.
    if (discount_cents >= 1)
        return units_and_cents(static_cast<std::uint64_t>(discount_cents), decimal_mark());
    return {};
}

std::string discount_label(std::optional<double> discount_pct) {
    if (discount_pct) return tr_fmt("Discount ({0}%):", {format_qty(*discount_pct)});
    return std::string(tr("Discount:"));
}

std::string vat_line_label(double rate, bool prices_include_vat) {
    return tr_fmt(prices_include_vat ? "incl. VAT {0}%:" : "VAT {0}%:", {format_qty(rate)});
}

std::string walk_in_label(std::string_view walk_in_name) {
    // The setting is shown trimmed; text that is only white space counts as blank.
    std::string_view trimmed = trim_white_space(walk_in_name);
    if (!trimmed.empty()) return std::string(trimmed);
    return std::string(tr("Walk-in Customer"));
}

std::string seller_full_name(std::string_view first_name, std::string_view last_name) {
    // Example: first "" and last "Smith" join as " Smith", and the final trim gives "Smith". Two
    // empty names give "".
    std::string joined(trim_white_space(first_name));
    joined += ' ';
    joined += trim_white_space(last_name);
    return std::string(trim_white_space(joined));
}

std::string seller_initials(std::string_view first_name, std::string_view last_name) {
    // unicode_upper may return more than one character, so each initial can be longer than one
    // letter.
    std::string out = unicode_upper(first_code_point(trim_white_space(first_name)));
    out += unicode_upper(first_code_point(trim_white_space(last_name)));
    return out;
}

std::string customer_option_label(const std::optional<std::string>& company,
                                  std::string_view name) {
    // A present but blank company falls back to the name, which is returned untrimmed.
    if (company) {
        std::string_view trimmed = trim_white_space(*company);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(name);
}

std::string color_hex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string out = "#";
    // Example: (255, 128, 0) gives "#ff8000", with two hex digits per component.
    for (std::uint8_t c : {r, g, b}) json::append_hex(out, c);
    return out;
}

std::string text_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Single precision, unfused, in this order: boundary colours depend on it.
    const float brightness = (0.587f * static_cast<float>(g) + 0.299f * static_cast<float>(r)) +
                             0.114f * static_cast<float>(b);
    return brightness > 150.0f ? "#1c1c20" : "#ffffff";
}

PosSellerView pos_seller_view(std::int64_t id, std::string_view first_name,
                              std::string_view last_name, std::optional<std::string> tax_number) {
    // The name and the initials are both derived from the same untrimmed inputs, each trimming for
    // itself.
    return PosSellerView{id, seller_full_name(first_name, last_name),
                         seller_initials(first_name, last_name), std::move(tax_number)};
}

PosCustomerOption pos_customer_option(std::int64_t id, const std::optional<std::string>& company,
                                      std::string_view name) {
    return PosCustomerOption{id, customer_option_label(company, name)};
}

PosCategoryView pos_category_view(std::int64_t id, std::string name, std::uint8_t r, std::uint8_t g,
                                  std::uint8_t b) {
    // The background and text colours both come from the same r, g and b values.
    return PosCategoryView{id, std::move(name), color_hex(r, g, b), text_color(r, g, b)};
}

}  // namespace kestrova
