#pragma once
// Row readers for the small statements of other modules: table and column lists, the sale ids
// of a period, and the stock report's products and quantity sums. The statements belong to
// their callers; these map what they select, by position.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/record.h"
#include "json/result.h"

namespace kestrova::db {

// One column of a table as "PRAGMA table_info" describes it.
struct TableColumn {
    std::string name;
    std::string decl;  // the declared type; "" when none
    bool pk = false;
    bool notnull = false;
    bool operator==(const TableColumn&) const = default;
};

// A product as the stock report starts from it.
struct StockProduct {
    std::int64_t id = 0;
    std::string name;
    std::string barcode;  // "" when none
    std::string unit;     // "kos" when NULL
    std::int64_t stock = 0;
    std::int64_t purchase_price = 0;  // cents; 0 when NULL
    bool active = false;
    bool operator==(const StockProduct&) const = default;
};

// A product id with a quantity sum.
struct ProductQty {
    std::int64_t product_id = 0;
    std::int64_t qty = 0;
    bool operator==(const ProductQty&) const = default;
};

// Single-row mappings.
Result<std::string> read_table_name_row(const Row& row);  // position 0
Result<TableColumn> read_table_column_row(
    const Row& row);                                    // positions 1, 2, 5, 3 of a table_info row
Result<std::int64_t> read_sale_id_row(const Row& row);  // position 0
Result<StockProduct> read_stock_product_row(const Row& row);  // positions 0-6
Result<ProductQty> read_product_qty_row(const Row& row);      // positions 0, 1

// The caller's statement with every row mapped; the first bad row fails the list.
Result<std::vector<std::int64_t>> read_sale_id_rows(Connection& c, std::string_view sql,
                                                    std::initializer_list<Param> params);
Result<std::vector<StockProduct>> read_stock_product_rows(Connection& c, std::string_view sql,
                                                          std::initializer_list<Param> params);
Result<std::vector<ProductQty>> read_stock_movement_rows(Connection& c, std::string_view sql,
                                                         std::initializer_list<Param> params);

// The database's own tables (not SQLite's), by name.
Result<std::vector<std::string>> load_table_names(Connection& c);

// A table or column name as an SQL identifier: in double quotes, inner double quotes doubled.
std::string quote_identifier(std::string_view name);

// Succeeds only when `name` is exactly the name of a table listed in sqlite_master; otherwise
// "unknown table " followed by the name. Table names that come from the page pass here first.
Result<void> ensure_table_exists(Connection& c, std::string_view name);

// The columns of a listed table, in table order; the name is checked and quoted, never spliced
// in raw.
Result<std::vector<TableColumn>> load_table_columns(Connection& c, std::string_view table);

inline const auto& json_spec(json::Tag<TableColumn>) {
    static const auto spec = json::record<TableColumn>(
        "struct TableColumn", json::required("name", &TableColumn::name),
        json::required("decl", &TableColumn::decl), json::required("pk", &TableColumn::pk),
        json::required("notnull", &TableColumn::notnull));
    return spec;
}

}  // namespace kestrova::db
