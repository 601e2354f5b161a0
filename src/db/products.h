#pragma once
// Product reads: by id, by barcode, by search text, and the barcode-uniqueness check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/result.h"

namespace kestrova::db {

// One row of `products`.
struct Product {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> barcode;
    std::int64_t price = 0;  // cents
    std::int64_t stock = 0;
    std::int64_t low_stock = 0;
    std::optional<std::int64_t> vat_class_id;  // none: the default class applies
    std::optional<std::int64_t> category_id;
    std::string unit;                 // "kos" when the column is NULL
    std::int64_t purchase_price = 0;  // cents; 0 when the column is NULL

    bool operator==(const Product&) const = default;
};

// The text after "SELECT " in every product query; read_product_row maps it by position.
inline constexpr std::string_view product_columns =
    "id, name, barcode, price, stock, low_stock, vat_class_id, category_id, COALESCE(unit, 'kos'), "
    "COALESCE(purchase_price, 0)";

Result<Product> read_product_row(const Row& row);

// Any product with that id, active or not.
Result<std::optional<Product>> load_product(Connection& c, std::int64_t id);

// The active product whose barcode equals the trimmed code.
Result<std::optional<Product>> find_product_by_barcode(Connection& c, std::string_view code);

// Active products whose name contains the trimmed text, or whose barcode equals it exactly; a
// blank text lists them all. Letters match in any case in every language ("čokolada" finds
// "Čokolada", "STRASSE" finds "Straße"), and "%" and "_" are plain characters. Sorted by name
// ignoring ASCII case, at most 2000. The connection keeps the folded names between calls and
// reads them again only after a change to the database, from this connection or any other.
Result<std::vector<Product>> search_products(Connection& c, std::string_view text);

struct BarcodeOwner {
    std::int64_t id = 0;
    std::string name;
    bool operator==(const BarcodeOwner&) const = default;
};
// An active product other than `ignore_id` that already carries the trimmed code.
Result<std::optional<BarcodeOwner>> find_barcode_owner(Connection& c, std::string_view code,
                                                       std::int64_t ignore_id);

// The unit trimmed, or "kos" when nothing is left.
std::string unit_or_default(std::string_view unit);

}  // namespace kestrova::db
