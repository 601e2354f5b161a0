#pragma once
// The point-of-sale view the page draws, and the product shelf.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "json/record.h"
#include "models/pos_view.h"

namespace kestrova {

// The whole state of the sale in progress, every amount formatted. Reads Core only; the
// caller holds the lock.
PosView build_pos_view(const Core& core);

// Whether e-mail output can be offered with these settings: the shop's own SMTP server needs
// a host and a sender address; the built-in relay always can (the mail configuration check).
bool mail_settings_usable(const Settings& settings);

// One product of the shelf.
struct ProductTile {
    std::int64_t id = 0;
    std::string name;
    std::string barcode;
    std::string price;  // money text
    std::int64_t stock = 0;
    std::string badge;  // "red", "amber" or "green"
    std::optional<std::string> color;
    std::string text;
    bool sellable = false;
    std::int64_t in_cart = 0;
    std::optional<std::int64_t> category_id;

    bool operator==(const ProductTile&) const = default;
};

// "red" below half the low-stock level (at least 1), "amber" below the level, else "green".
std::string_view stock_badge(std::int64_t stock, std::int64_t low_stock);

// The shelf for a search text; a failing query gives an empty shelf.
std::vector<ProductTile> pos_products(Core& core, std::string_view search);

inline const auto& json_spec(json::Tag<ProductTile>) {
    using T = ProductTile;
    static const auto spec = json::record<T>(
        "struct ProductTile", json::required("id", &T::id), json::required("name", &T::name),
        json::required("barcode", &T::barcode), json::required("price", &T::price),
        json::required("stock", &T::stock), json::required("badge", &T::badge),
        json::optional("color", &T::color), json::required("text", &T::text),
        json::required("sellable", &T::sellable), json::required("in_cart", &T::in_cart),
        json::optional("category_id", &T::category_id));
    return spec;
}

}  // namespace kestrova
