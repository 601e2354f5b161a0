#include "db/products.h"
#include "i18n/white_space.h"

#include "db/row_reader.h"
#include "db/text.h"

namespace kestrova::db {
namespace {

std::string product_query(std::string_view tail) {
    std::string sql = "SELECT ";
    sql += product_columns;
    sql += tail;
    return sql;
}

}  // namespace

Result<Product> read_product_row(const Row& row) {
    Product p;
    RowReader r(row);
    r(0, p.id)(1, p.name)(2, p.barcode)(3, p.price)(4, p.stock)(5, p.low_stock)(6, p.vat_class_id)(7, p.category_id)(
        8, p.unit)(9, p.purchase_price);
    if (!r) return fail(r.error());
    return p;
}

Result<std::optional<Product>> load_product(Connection& c, std::int64_t id) {
    return query_optional(c, product_query(" FROM products WHERE id = ?1"), {id}, read_product_row);
}

Result<std::optional<Product>> find_product_by_barcode(Connection& c, std::string_view code) {
    const std::string_view q = trim_white_space(code);
    return query_optional(c, product_query(" FROM products WHERE active = 1 AND barcode = ?1"), {q}, read_product_row);
}

Result<std::vector<Product>> search_products(Connection& c, std::string_view text) {
    const std::string_view q = trim_white_space(text);
    // Not escaped: a "%" or "_" the user types keeps its wildcard meaning.
    const std::string pattern = "%" + std::string(q) + "%";
    const std::string sql = product_query(
        " FROM products WHERE active = 1 AND (?1 = '' OR name LIKE ?2 OR barcode = ?1) ORDER BY name COLLATE NOCASE "
        "LIMIT 2000");
    return query_rows(c, sql, {q, pattern}, read_product_row);
}

Result<std::optional<BarcodeOwner>> find_barcode_owner(Connection& c, std::string_view code, std::int64_t ignore_id) {
    const std::string_view q = trim_white_space(code);
    return query_optional(c, "SELECT id, name FROM products WHERE active = 1 AND barcode = ?1 AND id <> ?2",
                          {q, ignore_id}, [](const Row& row) -> Result<BarcodeOwner> {
                              BarcodeOwner o;
                              RowReader r(row);
                              r(0, o.id)(1, o.name);
                              if (!r) return fail(r.error());
                              return o;
                          });
}

std::string unit_or_default(std::string_view unit) {
    const std::string_view t = trim_white_space(unit);
    return t.empty() ? std::string("kos") : std::string(t);
}

}  // namespace kestrova::db
