/*
 * Tests that setup_database creates, upgrades and seeds the database file, and that running it
 * again is harmless. The helpers strings and count run a query through query_rows or query_value
 * and record a failed query as a non-fatal expectation, so a test keeps going with an empty list
 * or -1. snapshot turns the whole file into one map, so two states can be compared with a single
 * equality. Each test opens a file in its own TempDir through SchemaTest::open, and several tests
 * call setup_database more than once on purpose: a second run must restore seeds only where tables
 * are empty, upgrade older layouts in place and roll back everything on failure.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/temp_dir.h"

namespace db = kestrova::db;
using kestrova::Result;

namespace {

// Reads column 0 of every result row as text. On failure it returns an empty vector, so the
// caller's EXPECT_EQ fails with a readable diff instead of dereferencing an error.
std::vector<std::string> strings(db::Connection& c, std::string_view sql,
                                 std::initializer_list<db::Param> p = {}) {
    auto r = db::query_rows(c, sql, p, [](const db::Row& row) { return row.get<std::string>(0); });
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<std::string>{};
}

// -1 signals a failed query; no count or value compared in these tests is negative, so it can
// never pass by accident.
std::int64_t count(db::Connection& c, std::string_view sql) {
    auto r = db::query_value<std::int64_t>(c, sql);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : -1;
}

// Every table's rows as text, so two states of a file can be compared whole.
std::map<std::string, std::vector<std::string>> snapshot(db::Connection& c) {
    std::map<std::string, std::vector<std::string>> out;
    // The '#' key sorts before every lowercase table name in the map. COALESCE is needed because
    // automatic indexes have a NULL sql column, and a NULL would make the whole concatenated row
    // NULL.
    out["#schema"] = strings(
        c,
        "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
    for (const auto& t :
         strings(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        auto cols = strings(c, "SELECT name FROM pragma_table_info(?1)", {t});
        // quote() renders each value as an SQL literal, so NULL, the text '1' and the integer 1
        // all stay distinct. Column and table names are double-quoted so that names such as date
        // still parse. For a products row with id 3 and name Bread, the output starts with
        // 3|3|'Bread' because the INTEGER PRIMARY KEY id is the rowid itself.
        std::string expr = "quote(rowid)";
        for (const auto& col : cols) expr += " || '|' || quote(\"" + col + "\")";
        // Ordering by rowid makes both snapshots list rows in the same order, so equal data
        // compares equal.
        out[t] = strings(c, "SELECT " + expr + " FROM \"" + t + "\" ORDER BY rowid");
    }
    return out;
}

// The exact column list of every table, in order. Comparison is whole-vector equality, so a fresh
// file and an upgraded file must both end with these columns in this order. There are 15 entries,
// the table count asserted below.
const std::map<std::string, std::vector<std::string>> expected_columns{
    {"settings", {"key", "value"}},
    {"products",
     {"id", "name", "barcode", "price", "stock", "low_stock", "active", "vat_class_id",
      "category_id", "unit", "purchase_price"}},
    {"customers",
     {"id", "name", "phone", "email", "created_at", "company", "vat_number", "address", "country",
      "is_buyer", "is_supplier"}},
    {"sales",
     {"id",
      "invoice_no",
      "customer_id",
      "customer_name",
      "subtotal",
      "discount",
      "vat",
      "total",
      "paid",
      "change_due",
      "payment_method",
      "created_at",
      "prices_incl",
      "seller_id",
      "seller_name",
      "seller_tax",
      "discount_pct",
      "fiscal_status",
      "fiscal_premise",
      "fiscal_device",
      "fiscal_number",
      "zoi",
      "eor",
      "fiscal_error",
      "print_count"}},
    {"sale_items", {"id", "sale_id", "product_id", "name", "price", "qty", "subtotal", "vat_rate"}},
    {"sellers", {"id", "first_name", "last_name", "tax_number", "active"}},
    {"grn",
     {"id", "number", "date", "supplier_id", "supplier_name", "delivery_note", "delivery_date",
      "sales_unit", "status", "update_prices", "created_at", "posted_at"}},
    {"grn_items",
     {"id", "grn_id", "pos", "product_id", "code", "name", "unit", "qty", "value", "margin_pct",
      "vat_rate", "sale_net", "sale_gross"}},
    {"writeoff", {"id", "number", "date", "reason", "note", "status", "created_at", "posted_at"}},
    {"writeoff_items",
     {"id", "writeoff_id", "pos", "product_id", "code", "name", "unit", "qty", "unit_cost"}},
    {"invoices",
     {"id", "number", "status", "customer_id", "issue_date", "service_date", "due_date",
      "payment_method", "reference", "note", "sale_id", "created_at", "issued_at"}},
    {"invoice_items",
     {"id", "invoice_id", "pos", "product_id", "code", "name", "unit", "qty", "price", "vat_rate"}},
    {"categories", {"id", "name", "color", "sort"}},
    {"vat_classes", {"id", "name", "rate"}},
    {"fiscal_numbers_sent", {"premise", "device", "environment", "last_number"}},
};

// Every open() within one test reaches the same file in that test's TempDir, so a second
// connection sees what the first one wrote.
class SchemaTest : public ::testing::Test {
protected:
    db::Connection open() {
        auto c = db::open(dir / "kestrova.sqlite3");
        EXPECT_TRUE(c) << c.error();
        // A failed open yields a default Connection after recording the failure, so later calls on
        // it fail visibly rather than the test stopping here.
        return c ? std::move(*c) : db::Connection{};
    }
    kestrova::test::TempDir dir;
};

TEST_F(SchemaTest, NewFileGetsTablesColumnsIndexesAndSeeds) {
    auto c = open();
    auto r = db::setup_database(c);
    ASSERT_TRUE(r) << r.error();

    for (const auto& [table, cols] : expected_columns)
        EXPECT_EQ(strings(c, "SELECT name FROM pragma_table_info(?1)", {table}), cols) << table;
    // Exactly the 15 tables of expected_columns exist: no leftover or temporary tables remain
    // after setup.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 15);
    // sql IS NOT NULL drops the indexes SQLite creates itself for UNIQUE constraints, so only the
    // two explicitly created indexes are counted.
    EXPECT_EQ(strings(c,
                      "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' AND "
                      "sql IS NOT NULL "
                      "ORDER BY name"),
              (std::vector<std::string>{"idx_items_sale sale_items", "idx_sales_created sales"}));
    // Declarations the migrations add, as PRAGMA table_info reports them.
    EXPECT_EQ(
        strings(c,
                "SELECT type || ' ' || \"notnull\" || ' ' || COALESCE(dflt_value, '-') "
                "FROM pragma_table_info('sales') WHERE name IN ('print_count', 'fiscal_number')"),
        (std::vector<std::string>{"INTEGER 0 -", "INTEGER 1 0"}));
    // dflt_value reports the default as it was written, quotes included, which is why the expected
    // text carries 'kos' in quotes.
    EXPECT_EQ(strings(c,
                      "SELECT type || ' ' || \"notnull\" || ' ' || dflt_value FROM "
                      "pragma_table_info('products') "
                      "WHERE name = 'unit'"),
              (std::vector<std::string>{"TEXT 1 'kos'"}));

    // The seed fills products only on a new file; the ids and barcodes checked next show the rows
    // are inserted in a fixed order.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products"), 25);
    EXPECT_EQ(strings(c, "SELECT barcode FROM products ORDER BY id LIMIT 1"),
              (std::vector<std::string>{"6150000000001"}));
    EXPECT_EQ(strings(c, "SELECT barcode FROM products ORDER BY id DESC LIMIT 1"),
              (std::vector<std::string>{"6150000000025"}));
    EXPECT_EQ(count(c, "SELECT MIN(price) FROM products"), 15000);
    EXPECT_EQ(count(c, "SELECT MAX(price) FROM products"), 6500000);
    // The typeof pair shows that seeded products leave vat_class_id NULL and keep barcode as text
    // rather than as a number.
    EXPECT_EQ(
        strings(c,
                "SELECT name || '|' || price || '|' || stock || '|' || low_stock || '|' || active "
                "|| '|' || "
                "unit || '|' || purchase_price || '|' || typeof(vat_class_id) || typeof(barcode) "
                "FROM products WHERE id = 6"),
        (std::vector<std::string>{"Remy Martins 75CL|6500000|2|20|1|kos|0|nulltext"}));
    // After the first setup the sample customers still have no company; the second run in the next
    // test fills it in.
    EXPECT_EQ(
        strings(
            c,
            "SELECT phone || '|' || typeof(company) || '|' || is_buyer FROM customers ORDER BY id"),
        (std::vector<std::string>{"08030000001|null|1", "08030000002|null|1"}));
    // The trailing .0 in each rate shows the rates are stored as REAL, not as integers.
    EXPECT_EQ(strings(c, "SELECT name || ' ' || rate FROM vat_classes ORDER BY id"),
              (std::vector<std::string>{"Standard 22% 22.0", "Reduced 9.5% 9.5", "Special 5% 5.0",
                                        "Exempt 0% 0.0"}));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);
}

// Two runs bring the file to a steady state. A third run through a new connection, after a user
// sale is added, must then leave every table and the schema exactly as they were.
TEST_F(SchemaTest, LaterStartsChangeNothing) {
    auto c = open();
    ASSERT_TRUE(db::setup_database(c));
    ASSERT_TRUE(db::setup_database(c));  // the company fix-up reaches the sample customers here
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM customers WHERE company = name"), 2);
    // This insert omits print_count, so the column default applies. The check at the end of the
    // test proves the rerun does not treat this sale as one from an older layout.
    ASSERT_TRUE(db::execute(
        c,
        "INSERT INTO sales(invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method, created_at) VALUES ('A-1', 'x', 1, 0, 0, 1, 1, 0, 'Cash', "
        "'2024-01-01 10:00:00')"));
    auto before = snapshot(c);
    // A second connection to the same file, as at the next program start.
    auto again = open();
    ASSERT_TRUE(db::setup_database(again));
    EXPECT_EQ(snapshot(again), before);
    EXPECT_EQ(count(again, "SELECT print_count FROM sales"), 0);
}

// Refilling happens per table. vat_classes, emptied, gets all 4 rows back, while products, with 1
// row left, is not topped up. A company that is only whitespace counts as missing and is filled
// again from the customer name.
TEST_F(SchemaTest, SeedsComeBackOnlyForEmptyTables) {
    auto c = open();
    ASSERT_TRUE(db::setup_database(c));
    ASSERT_TRUE(db::execute(c, "DELETE FROM vat_classes"));
    ASSERT_TRUE(db::execute(c, "DELETE FROM products WHERE id > 1"));
    ASSERT_TRUE(db::execute(c, "UPDATE customers SET company = '   ' WHERE id = 1"));
    ASSERT_TRUE(db::setup_database(c));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM vat_classes"), 4);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products"), 1);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM customers"), 2);
    EXPECT_EQ(strings(c, "SELECT company FROM customers WHERE id = 1"),
              (std::vector<std::string>{"Ana Horvat"}));
}

// The older layout lacks the columns added since, and customers carries an extra loyalty_card
// column that must disappear. Explicit ids in sales and invoices point at those customers, so the
// upgraded tables must keep the same ids for the references to hold.
TEST_F(SchemaTest, OlderLayoutIsBroughtUpToDateKeepingIdsAndReferences) {
    auto c = open();
    ASSERT_TRUE(db::execute_batch(c, R"SQL(
        CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, barcode TEXT UNIQUE,
            price INTEGER NOT NULL, stock INTEGER NOT NULL DEFAULT 0, low_stock INTEGER NOT NULL DEFAULT 20,
            active INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, email TEXT,
            created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), loyalty_card TEXT);
        CREATE TABLE sales (id INTEGER PRIMARY KEY, invoice_no TEXT NOT NULL UNIQUE,
            customer_id INTEGER REFERENCES customers(id), customer_name TEXT NOT NULL, subtotal INTEGER NOT NULL,
            discount INTEGER NOT NULL, vat INTEGER NOT NULL, total INTEGER NOT NULL, paid INTEGER NOT NULL,
            change_due INTEGER NOT NULL, payment_method TEXT NOT NULL, created_at TEXT NOT NULL);
        CREATE TABLE sale_items (id INTEGER PRIMARY KEY,
            sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE, product_id INTEGER NOT NULL,
            name TEXT NOT NULL, price INTEGER NOT NULL, qty INTEGER NOT NULL, subtotal INTEGER NOT NULL);
        CREATE TABLE invoices (id INTEGER PRIMARY KEY, number TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'draft', customer_id INTEGER REFERENCES customers(id),
            issue_date TEXT NOT NULL, service_date TEXT NOT NULL DEFAULT '', due_date TEXT NOT NULL DEFAULT '',
            payment_method TEXT NOT NULL DEFAULT 'Bank Transfer', reference TEXT NOT NULL DEFAULT '',
            note TEXT NOT NULL DEFAULT '', sale_id INTEGER REFERENCES sales(id),
            created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), issued_at TEXT);
        INSERT INTO products(id, name, barcode, price) VALUES (3, 'Bread', '123', 250);
        INSERT INTO customers(id, name, phone, created_at, loyalty_card)
            VALUES (5, 'Mia', '01', '2020-01-01 08:00:00', 'L-5'), (9, 'Jan', NULL, '2020-02-02 09:00:00', 'L-9');
        INSERT INTO sales VALUES (11, 'R-11', 9, 'Jan', 250, 0, 45, 250, 300, 50, 'Cash', '2021-03-03 10:00:00');
        INSERT INTO sales VALUES (12, 'R-12', 5, 'Mia', 500, 0, 90, 500, 500, 0, 'Card', '2021-03-04 10:00:00');
        INSERT INTO sale_items VALUES (1, 11, 3, 'Bread', 250, 1, 250);
        INSERT INTO invoices(id, customer_id, issue_date, sale_id) VALUES (7, 5, '2021-03-04', 12);
    )SQL"));

    auto r = db::setup_database(c);
    ASSERT_TRUE(r) << r.error();

    for (const auto& [table, cols] : expected_columns)
        EXPECT_EQ(strings(c, "SELECT name FROM pragma_table_info(?1)", {table}), cols) << table;
    // The trailing 10 is is_buyer 1 followed by is_supplier 0. company is filled from name, and
    // created_at keeps its original value instead of the column default.
    EXPECT_EQ(strings(c,
                      "SELECT id || '|' || name || '|' || COALESCE(phone, '-') || '|' || "
                      "created_at || '|' || "
                      "company || '|' || is_buyer || is_supplier FROM customers ORDER BY id"),
              (std::vector<std::string>{"5|Mia|01|2020-01-01 08:00:00|Mia|10",
                                        "9|Jan|-|2020-02-02 09:00:00|Jan|10"}));
    // Sales that already existed get print_count 1, while a sale inserted afterwards gets 0, as
    // checked at the end of the test.
    EXPECT_EQ(strings(c,
                      "SELECT s.invoice_no || ' ' || c.name || ' ' || s.print_count FROM sales s "
                      "JOIN customers c ON c.id = s.customer_id ORDER BY s.id"),
              (std::vector<std::string>{"R-11 Jan 1", "R-12 Mia 1"}));
    EXPECT_EQ(strings(c, "SELECT c.name FROM invoices i JOIN customers c ON c.id = i.customer_id"),
              (std::vector<std::string>{"Mia"}));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    // The vat_rate column added to an existing sale_items row reads as 0.0.
    EXPECT_EQ(db::query_value<double>(c, "SELECT vat_rate FROM sale_items"), 0.0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products"), 1);  // not empty, so not seeded
    EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);

    // The references are still enforced against the rebuilt table.
    EXPECT_FALSE(db::execute(c, "DELETE FROM customers WHERE id = 5"));
    ASSERT_TRUE(db::execute(
        c,
        "INSERT INTO sales(invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method, created_at) VALUES ('R-13', 'x', 1, 0, 0, 1, 1, 0, 'Cash', "
        "'2024-01-01 10:00:00')"));
    EXPECT_EQ(count(c, "SELECT print_count FROM sales WHERE invoice_no = 'R-13'"), 0);
}

// Dropping fiscal_numbers_sent makes the second setup rebuild it from stored sales. The highest
// number is taken per premise and device, whatever fiscal_status says: PP1-BLAG1 has 7 and 9,
// giving 9, even though 9 failed. The row with NULL premise is ignored. Each pair is written once
// for production and once for test.
TEST_F(SchemaTest, FiscalNumbersSentStartFromTheStoredSalesOfAnOlderFile) {
    auto c = open();
    ASSERT_TRUE(db::setup_database(c));
    ASSERT_TRUE(db::execute_batch(c, R"SQL(
        DROP TABLE fiscal_numbers_sent;
        INSERT INTO sales(invoice_no, customer_name, subtotal, discount, vat, total, paid,
            change_due, payment_method, created_at, fiscal_status, fiscal_premise, fiscal_device,
            fiscal_number) VALUES
          ('PP1-BLAG1-7', 'x', 1, 0, 0, 1, 1, 0, 'Cash', '2024-01-01 10:00:00', 'ok', 'PP1', 'BLAG1', 7),
          ('PP1-BLAG1-9', 'x', 1, 0, 0, 1, 1, 0, 'Cash', '2024-01-01 10:00:00', 'error', 'PP1', 'BLAG1', 9),
          ('PP2-B-4', 'x', 1, 0, 0, 1, 1, 0, 'Cash', '2024-01-01 10:00:00', 'ok', 'PP2', 'B', 4),
          ('PP1-BLAG1-50', 'x', 1, 0, 0, 1, 1, 0, 'Cash', '2024-01-01 10:00:00', NULL, NULL, NULL, NULL);
    )SQL"));
    ASSERT_TRUE(db::setup_database(c));
    // Which environment an older sale went to is not known: both keep its number.
    EXPECT_EQ(strings(c,
                      "SELECT premise || '-' || device || ' ' || environment || ' ' || last_number "
                      "FROM fiscal_numbers_sent ORDER BY 1"),
              (std::vector<std::string>{"PP1-BLAG1 production 9", "PP1-BLAG1 test 9",
                                        "PP2-B production 4", "PP2-B test 4"}));
    // Filled once: a later start leaves the table to the sales that record into it.
    ASSERT_TRUE(db::execute(c, "DELETE FROM fiscal_numbers_sent WHERE environment = 'test'"));
    // The rebuild happens only when the table is created, so the test rows deleted above stay gone
    // and 2 rows remain.
    ASSERT_TRUE(db::setup_database(c));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM fiscal_numbers_sent"), 2);
}

// Opening succeeds, and the failure shows up at the first real statement inside setup_database,
// carrying SQLite's own message.
TEST_F(SchemaTest, NonDatabaseFileFailsWithSqliteText) {
    std::ofstream(dir / "kestrova.sqlite3") << "this is a text file, not a database\n"
                                            << std::string(2000, '#');
    auto c = open();
    auto r = db::setup_database(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "file is not a database");
}

// Emptying both tables makes the next setup seed both, and the trigger aborts the customer
// inserts. Products end at 0, so the product seeds ran in the same transaction and were undone
// together with the customers, leaving no transaction open.
TEST_F(SchemaTest, FailingSeedRollsBack) {
    auto c = open();
    ASSERT_TRUE(db::setup_database(c));
    ASSERT_TRUE(db::execute_batch(c,
                                  "DELETE FROM products; DELETE FROM customers;"
                                  "CREATE TRIGGER no_customers BEFORE INSERT ON customers "
                                  "BEGIN SELECT RAISE(ABORT, 'customers are closed'); END;"));
    auto r = db::setup_database(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "customers are closed");
    EXPECT_FALSE(db::in_transaction(c));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM products"), 0);
}

// The column name match is case-sensitive, and a missing table gives false rather than an error.
TEST_F(SchemaTest, HasColumnIsExact) {
    auto c = open();
    ASSERT_TRUE(db::setup_database(c));
    EXPECT_EQ(db::has_column(c, "sales", "print_count"), true);
    EXPECT_EQ(db::has_column(c, "sales", "PRINT_COUNT"), false);
    EXPECT_EQ(db::has_column(c, "no_such_table", "id"), false);
}

}  // namespace
