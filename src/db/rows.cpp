#include "db/rows.h"

#include <optional>

#include "db/row_reader.h"

namespace kestrova::db {

Result<std::string> read_table_name_row(const Row& row) {
    return row.get<std::string>(0);
}

Result<TableColumn> read_table_column_row(const Row& row) {
    TableColumn col;
    std::optional<std::string> decl;
    RowReader r(row);
    // A table_info row holds cid, name, type, notnull, dflt_value and pk. This reads name, type,
    // pk and notnull, skipping cid and the default, and a NULL type becomes an empty decl.
    r(1, col.name)(2, decl)(5, col.pk)(3, col.notnull);
    if (!r) return fail(r.error());
    col.decl = decl.value_or("");
    return col;
}

Result<std::int64_t> read_sale_id_row(const Row& row) {
    return row.get<std::int64_t>(0);
}

Result<StockProduct> read_stock_product_row(const Row& row) {
    StockProduct p;
    RowReader r(row);
    // The caller's SELECT for read_stock_product_rows must list id, name, barcode, unit, stock,
    // purchase_price and active in this order.
    r(0, p.id)(1, p.name)(2, p.barcode)(3, p.unit)(4, p.stock)(5, p.purchase_price)(6, p.active);
    if (!r) return fail(r.error());
    return p;
}

Result<ProductQty> read_product_qty_row(const Row& row) {
    ProductQty q;
    RowReader r(row);
    r(0, q.product_id)(1, q.qty);
    if (!r) return fail(r.error());
    return q;
}

Result<std::vector<std::int64_t>> read_sale_id_rows(Connection& c, std::string_view sql,
                                                    std::initializer_list<Param> params) {
    return query_rows(c, sql, params, read_sale_id_row);
}

Result<std::vector<StockProduct>> read_stock_product_rows(Connection& c, std::string_view sql,
                                                          std::initializer_list<Param> params) {
    return query_rows(c, sql, params, read_stock_product_row);
}

Result<std::vector<ProductQty>> read_stock_movement_rows(Connection& c, std::string_view sql,
                                                         std::initializer_list<Param> params) {
    return query_rows(c, sql, params, read_product_qty_row);
}

Result<std::vector<std::string>> load_table_names(Connection& c) {
    // The NOT LIKE pattern keeps SQLite's internal tables, such as sqlite_sequence, out of the
    // list.
    return query_rows(c,
                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                      "'sqlite_%' ORDER BY name",
                      {}, read_table_name_row);
}

std::string quote_identifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char ch : name) {
        // Each double quote is doubled, so the name a"b becomes "a""b" and cannot close the
        // identifier early.
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

Result<void> ensure_table_exists(Connection& c, std::string_view name) {
    auto n = query_value<std::int64_t>(
        c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
    if (!n) return fail(n.error());
    if (*n == 0) return fail("unknown table " + std::string(name));
    return {};
}

Result<std::vector<TableColumn>> load_table_columns(Connection& c, std::string_view table) {
    if (auto known = ensure_table_exists(c, table); !known) return fail(known.error());
    return query_rows(c, "PRAGMA table_info(" + quote_identifier(table) + ")", {},
                      read_table_column_row);
}

}  // namespace kestrova::db
