/*
 * Tests the table helpers and typed row readers of db/rows.h on the store fixture's schema.
 * load_table_names and load_table_columns work together: a table name from outside passes only
 * when it exactly matches a listed table, and quote_identifier doubles embedded quotes. The
 * read_*_rows helpers run SQL given by the caller with bound parameters and map each row to a
 * struct, failing the whole list when a column has the wrong type.
 */
#include "db/rows.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "store_fixture.h"

namespace db = kestrova::db;

namespace {

using RowsTest = kestrova::test::StoreTest;

TEST_F(RowsTest, TableNamesAndColumns) {
    // The table's name holds a space and double quotes and its key spans two columns; the view
    // next to it must not be listed.
    exec(
        "CREATE TABLE \"odd \"\"name\"\"\"(a, b INTEGER NOT NULL, c TEXT, PRIMARY KEY (a, c));"
        "CREATE VIEW v AS SELECT 1;");
    auto names = db::load_table_names(conn);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(names->front(), "categories");
    // The name is listed unquoted, with its inner quotes as plain characters.
    EXPECT_NE(std::ranges::find(*names, "odd \"name\""), names->end());
    EXPECT_EQ(std::ranges::find(*names, "v"), names->end());

    auto cols = db::load_table_columns(conn, "odd \"name\"");
    ASSERT_TRUE(cols) << cols.error();
    // Fields are name, declared type, key flag and NOT NULL flag, as the JSON below shows; an
    // untyped column has an empty type, and both a and c are key columns.
    EXPECT_EQ(*cols, (std::vector<db::TableColumn>{{"a", "", true, false},
                                                   {"b", "INTEGER", false, true},
                                                   {"c", "TEXT", true, false}}));
    EXPECT_EQ(kestrova::json::to_json(cols->at(1)),
              R"({"name":"b","decl":"INTEGER","pk":false,"notnull":true})");

    auto settings = db::load_table_columns(conn, "settings");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->front(), (db::TableColumn{"key", "TEXT", true, false}));
}

TEST_F(RowsTest, TableNamesFromOutsideMustBeListedTables) {
    // Only exact names of tables pass; nothing of the name ever reaches the SQL text unchecked.
    exec("CREATE VIEW v AS SELECT 1 AS x;");
    // A name differing only in case, a view, the SQLite catalog, an injection attempt, a stray
    // quote, an index name and an empty name all fail with the same message.
    for (std::string name : {"Settings", "v", "sqlite_master", "products); DROP TABLE sales; --",
                             "products\"", "idx_sales_created", ""}) {
        auto r = db::load_table_columns(conn, name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "unknown table " + name);
    }
    // The sales table still exists, so the injected DROP never ran.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sales'"), 1);
    // The quote inside is doubled and the whole name is wrapped; an empty name still gives a
    // quoted empty identifier.
    EXPECT_EQ(db::quote_identifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(db::quote_identifier(""), "\"\"");
}

TEST_F(RowsTest, SaleIdsOfAPeriodInOrder) {
    constexpr const char* sql =
        "SELECT id FROM sales WHERE substr(created_at, 1, 10) BETWEEN ?1 AND ?2 ORDER BY id";
    // The rows are inserted out of id order around a month boundary; comparing the first 10
    // characters puts '2025-03-01 23:59:59' inside March and 28 February outside it, giving ids 1
    // and 3 in id order.
    exec(
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due,"
        " payment_method, created_at) VALUES"
        " (3, 'a', '', 0, 0, 0, 0, 0, 0, 'Cash', '2025-03-02 10:00:00'),"
        " (1, 'b', '', 0, 0, 0, 0, 0, 0, 'Cash', '2025-03-01 23:59:59'),"
        " (2, 'c', '', 0, 0, 0, 0, 0, 0, 'Cash', '2025-02-28 09:00:00');");
    auto ids = db::read_sale_id_rows(conn, sql, {"2025-03-01", "2025-03-31"});
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_EQ(*ids, (std::vector<std::int64_t>{1, 3}));
    // A range with no sales succeeds with an empty list.
    auto none = db::read_sale_id_rows(conn, sql, {"2024-01-01", "2024-12-31"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(RowsTest, StockProductsAndMovements) {
    // Product 2 is inactive with negative stock; one posted receipt line names product 1 by id,
    // the other has no product id and only code '123'.
    exec(
        "DELETE FROM products;"
        "INSERT INTO products(id, name, barcode, price, stock, active, purchase_price) VALUES"
        " (1, 'salt', NULL, 90, 4, 1, 30), (2, 'Bread', '123', 120, -2, 0, 0);"
        "INSERT INTO grn(id, number, date, status) VALUES (1, 'G', '2025-01-01', 'posted');"
        "INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, "
        "vat_rate, sale_net, sale_gross)"
        " VALUES (1, 0, 1, '', 'salt', 5, 0, 0, 0, 0, 0), (1, 1, NULL, '123', 'x', 7, 0, 0, 0, 0, "
        "0);");
    // The selected columns must follow the StockProduct fields: id, name, barcode, unit, stock,
    // purchase price, active as a bool. NOCASE puts 'Bread' before 'salt'.
    auto products =
        db::read_stock_product_rows(conn,
                                    "SELECT id, name, COALESCE(barcode, ''), COALESCE(unit, "
                                    "'kos'), stock, COALESCE(purchase_price, 0), active "
                                    "FROM products ORDER BY name COLLATE NOCASE",
                                    {});
    ASSERT_TRUE(products) << products.error();
    EXPECT_EQ(*products, (std::vector<db::StockProduct>{{2, "Bread", "123", "kos", -2, 0, false},
                                                        {1, "salt", "", "kos", 4, 30, true}}));

    // Only the line with a product id counts here: product 1 with quantity 5.
    auto by_id = db::read_stock_movement_rows(
        conn,
        "SELECT i.product_id, SUM(i.qty) FROM grn_items i JOIN grn g ON g.id = i.grn_id WHERE "
        "g.status = 'posted' AND "
        "g.date <= ?1 AND i.product_id IS NOT NULL GROUP BY i.product_id",
        {"2025-12-31"});
    ASSERT_TRUE(by_id) << by_id.error();
    EXPECT_EQ(*by_id, (std::vector<db::ProductQty>{{1, 5}}));
    // The line without a product id is matched by barcode '123' to product 2 with quantity 7; its
    // name 'x' matches no product.
    auto by_code =
        db::read_stock_movement_rows(conn,
                                     "SELECT p.id, SUM(i.qty) FROM grn_items i JOIN grn g ON g.id "
                                     "= i.grn_id JOIN products p ON (i.code <> '' AND "
                                     "p.barcode = i.code) OR (p.name = i.name) WHERE g.status = "
                                     "'posted' AND g.date <= ?1 AND i.product_id IS NULL "
                                     "GROUP BY p.id",
                                     {"2025-12-31"});
    ASSERT_TRUE(by_code) << by_code.error();
    EXPECT_EQ(*by_code, (std::vector<db::ProductQty>{{2, 7}}));

    // A NULL in an integer position fails the list.
    EXPECT_FALSE(db::read_stock_movement_rows(conn, "SELECT 1, NULL", {}));
}

}  // namespace
