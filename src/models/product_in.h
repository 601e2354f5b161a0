#pragma once
// What the product dialog sends when a product is saved. Price, stock and low-stock level are the
// texts the user typed; the save command converts and checks them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/result.h"

namespace kestrova {

struct ProductIn {
    std::int64_t id = 0;  // 0 for a new product
    std::string name;
    std::string barcode;
    std::string price;
    std::string stock;  // the page does not send it: "" when absent
    std::string low_stock;
    std::string unit;
    std::optional<std::int64_t> vat_class_id;  // none: the shop's default class
    std::optional<std::int64_t> category_id;

    bool operator==(const ProductIn&) const = default;
};

Result<ProductIn> deserialize_product_in(const json::Json& value);
// The argument `product` of product_save, with the page's error text.
Result<ProductIn> deserialize_product_in(std::string_view command, std::string_view key,
                                         const json::Json& args);

inline const auto& json_spec(json::Tag<ProductIn>) {
    using P = ProductIn;
    static const auto spec = json::record<P>(
        "struct ProductIn", json::required("id", &P::id), json::required("name", &P::name),
        json::required("barcode", &P::barcode), json::required("price", &P::price),
        json::defaulted("stock", &P::stock, ""), json::required("low_stock", &P::low_stock),
        json::required("unit", &P::unit), json::optional("vat_class_id", &P::vat_class_id),
        json::optional("category_id", &P::category_id));
    return spec;
}

}  // namespace kestrova
