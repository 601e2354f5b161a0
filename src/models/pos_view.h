#pragma once
// The point-of-sale state sent to the page after every cart command, the result of completing a
// sale, and the display helpers that fill their texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/result.h"

namespace kestrova {

struct PosLineView {
    std::uint64_t idx = 0;  // position in the cart; the page passes it back to the cart commands
    std::int64_t product_id = 0;
    std::string name;
    std::int64_t qty = 0;
    std::string price;                      // money text
    std::string price_plain;                // plain amount text, for the price editor
    std::string subtotal;                   // money text of price × qty
    std::optional<std::string> orig_price;  // money text of the price before a hand edit

    bool operator==(const PosLineView&) const = default;
};

struct PosVatLineView {
    std::string label;
    std::string value;

    bool operator==(const PosVatLineView&) const = default;
};

struct PosCustomerOption {
    std::int64_t id = 0;
    std::string label;

    bool operator==(const PosCustomerOption&) const = default;
};

struct PosSellerView {
    std::int64_t id = 0;
    std::string name;
    std::string initials;
    std::optional<std::string> tax_number;

    bool operator==(const PosSellerView&) const = default;
};

struct PosCategoryView {
    std::int64_t id = 0;
    std::string name;
    std::string color;  // "#rrggbb"
    std::string text;   // text colour on that background

    bool operator==(const PosCategoryView&) const = default;
};

// Amounts arrive already formatted; the writer prints what it is given (the subtotal may be
// negative: it is not clamped here).
struct PosView {
    std::vector<PosLineView> lines;
    bool empty = true;
    std::int64_t item_count = 0;
    std::string subtotal;
    std::string discount;
    std::string discount_label;
    std::int64_t discount_raw = 0;
    std::optional<double> discount_pct;
    std::string discount_input;
    std::vector<PosVatLineView> vat_lines;
    std::string total;
    std::int64_t total_raw = 0;
    std::string total_plain;
    std::string currency;
    std::optional<std::int64_t> customer_id;
    std::string customer_label;
    std::vector<PosCustomerOption> customers;
    std::string walk_in;
    std::optional<std::string> customer_email;
    std::optional<PosSellerView> seller;
    bool has_sellers = false;
    std::vector<double> quick_discounts;  // a value that is not finite is written null
    bool smtp_ok = false;
    bool payment_open = false;
    bool fiscal = false;
    std::vector<PosCategoryView> categories;
    // The number of the "pos-changed" event that announces this state: a page showing it skips
    // that event and every earlier one.
    std::uint64_t seq = 0;

    bool operator==(const PosView&) const = default;
};

// The result of complete_sale.
struct SaleResult {
    bool ok = true;
    std::optional<std::string> error;  // translated reason when not ok
    bool open_seller = false;          // the page opens the seller choice

    bool operator==(const SaleResult&) const = default;
};

SaleResult sale_completed();
SaleResult sale_refused(std::string reason, bool open_seller = false);

// Replies: the record as compact JSON, or the handler's error text unchanged.
Result<std::string> respond_pos_view(const Result<PosView>& outcome);
Result<std::string> respond_sale_result(const Result<SaleResult>& outcome);

// ---- Amount texts ----
// The currency symbol directly followed by the grouped money text: "₦1,234.56", "€-0,05".
std::string money_text(std::string_view currency_symbol, std::int64_t cents);
// No grouping, no symbol, the language's decimal mark: "1234.56" / "1234,56", "-0.05".
std::string plain_amount_text(std::int64_t cents);
// The discount entry field: the percent as quantity text when one is set, else a positive fixed
// amount as "5.00" / "5,00" (no sign, no grouping), else "".
std::string discount_input_text(std::optional<double> discount_pct, std::int64_t discount_cents);

// ---- Labels ----
// "Discount (10%):" with a percent discount, else "Discount:", translated.
std::string discount_label(std::optional<double> discount_pct);
// "incl. VAT 22%:" when prices include VAT, else "VAT 22%:", translated.
std::string vat_line_label(double rate, bool prices_include_vat);
// The walk-in name setting trimmed, or "Walk-in Customer" translated when that is blank.
std::string walk_in_label(std::string_view walk_in_name);
// First and last name, each trimmed, joined by one blank, trimmed again.
std::string seller_full_name(std::string_view first_name, std::string_view last_name);
// The upper-cased first characters of the trimmed first and last name ("ß" gives "SS").
std::string seller_initials(std::string_view first_name, std::string_view last_name);
// The company trimmed when it is not blank, else the name as stored.
std::string customer_option_label(const std::optional<std::string>& company, std::string_view name);

// ---- Colours ----
// "#" and two lower-case hex digits per component.
std::string color_hex(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// "#1c1c20" on light backgrounds (brightness above 150, in single precision), else "#ffffff".
std::string text_color(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// ---- Sub-record builders from plain lookup values ----
PosSellerView pos_seller_view(std::int64_t id, std::string_view first_name,
                              std::string_view last_name, std::optional<std::string> tax_number);
PosCustomerOption pos_customer_option(std::int64_t id, const std::optional<std::string>& company,
                                      std::string_view name);
PosCategoryView pos_category_view(std::int64_t id, std::string name, std::uint8_t r, std::uint8_t g,
                                  std::uint8_t b);

// ---- Field tables (written only) ----

inline const auto& json_spec(json::Tag<PosLineView>) {
    using L = PosLineView;
    static const auto spec = json::record<L>(
        "struct PosLineView", json::required("idx", &L::idx),
        json::required("product_id", &L::product_id), json::required("name", &L::name),
        json::required("qty", &L::qty), json::required("price", &L::price),
        json::required("price_plain", &L::price_plain), json::required("subtotal", &L::subtotal),
        json::optional("orig_price", &L::orig_price));
    return spec;
}

inline const auto& json_spec(json::Tag<PosVatLineView>) {
    static const auto spec = json::record<PosVatLineView>(
        "struct PosVatLineView", json::required("label", &PosVatLineView::label),
        json::required("value", &PosVatLineView::value));
    return spec;
}

inline const auto& json_spec(json::Tag<PosCustomerOption>) {
    static const auto spec = json::record<PosCustomerOption>(
        "struct PosCustomerOption", json::required("id", &PosCustomerOption::id),
        json::required("label", &PosCustomerOption::label));
    return spec;
}

inline const auto& json_spec(json::Tag<PosSellerView>) {
    using S = PosSellerView;
    static const auto spec = json::record<S>(
        "struct PosSellerView", json::required("id", &S::id), json::required("name", &S::name),
        json::required("initials", &S::initials), json::optional("tax_number", &S::tax_number));
    return spec;
}

inline const auto& json_spec(json::Tag<PosCategoryView>) {
    using C = PosCategoryView;
    static const auto spec = json::record<C>(
        "struct PosCategoryView", json::required("id", &C::id), json::required("name", &C::name),
        json::required("color", &C::color), json::required("text", &C::text));
    return spec;
}

inline const auto& json_spec(json::Tag<PosView>) {
    using V = PosView;
    static const auto spec = json::record<V>(
        "struct PosView", json::required("lines", &V::lines), json::required("empty", &V::empty),
        json::required("item_count", &V::item_count), json::required("subtotal", &V::subtotal),
        json::required("discount", &V::discount),
        json::required("discount_label", &V::discount_label),
        json::required("discount_raw", &V::discount_raw),
        json::optional("discount_pct", &V::discount_pct),
        json::required("discount_input", &V::discount_input),
        json::required("vat_lines", &V::vat_lines), json::required("total", &V::total),
        json::required("total_raw", &V::total_raw), json::required("total_plain", &V::total_plain),
        json::required("currency", &V::currency), json::optional("customer_id", &V::customer_id),
        json::required("customer_label", &V::customer_label),
        json::required("customers", &V::customers), json::required("walk_in", &V::walk_in),
        json::optional("customer_email", &V::customer_email), json::optional("seller", &V::seller),
        json::required("has_sellers", &V::has_sellers),
        json::required("quick_discounts", &V::quick_discounts),
        json::required("smtp_ok", &V::smtp_ok), json::required("payment_open", &V::payment_open),
        json::required("fiscal", &V::fiscal), json::required("categories", &V::categories),
        json::required("seq", &V::seq));
    return spec;
}

inline const auto& json_spec(json::Tag<SaleResult>) {
    static const auto spec =
        json::record<SaleResult>("struct SaleResult", json::required("ok", &SaleResult::ok),
                                 json::optional("error", &SaleResult::error),
                                 json::required("open_seller", &SaleResult::open_seller));
    return spec;
}

}  // namespace kestrova
