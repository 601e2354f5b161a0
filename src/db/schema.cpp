/*
 * Brings a database file to the current layout and fills an empty one with sample data.
 * setup_database turns foreign keys on and runs the base schema, whose CREATE ... IF NOT EXISTS
 * statements leave existing tables alone. It then adds each missing migration column, rebuilds
 * customers if the old column is still there, and applies fix-ups. After that it creates
 * fiscal_numbers_sent once and seeds products, customers and VAT classes into empty tables. Each
 * step checks the file before it changes anything, so the steps run at every start. The order
 * matters: the rebuild and the fiscal table read columns that only the migrations guarantee. The
 * first failure returns at once, and the remaining steps wait for the next start.
 */
#include "db/schema.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestrova::db {

namespace {

// Holds the earliest layout. Later columns, such as products.vat_class_id or customers.company,
// come only from the migrations below, because an existing table would ignore a changed CREATE
// here.
constexpr std::string_view base_schema = R"SQL(
CREATE TABLE IF NOT EXISTS settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS products (
  id        INTEGER PRIMARY KEY,
  name      TEXT NOT NULL,
  barcode   TEXT UNIQUE,
  price     INTEGER NOT NULL,
  stock     INTEGER NOT NULL DEFAULT 0,
  low_stock INTEGER NOT NULL DEFAULT 20,
  active    INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS customers (
  id         INTEGER PRIMARY KEY,
  name       TEXT NOT NULL,
  phone      TEXT,
  email      TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS sales (
  id             INTEGER PRIMARY KEY,
  invoice_no     TEXT NOT NULL UNIQUE,
  customer_id    INTEGER REFERENCES customers(id),
  customer_name  TEXT NOT NULL,
  subtotal       INTEGER NOT NULL,
  discount       INTEGER NOT NULL,
  vat            INTEGER NOT NULL,
  total          INTEGER NOT NULL,
  paid           INTEGER NOT NULL,
  change_due     INTEGER NOT NULL,
  payment_method TEXT NOT NULL,
  created_at     TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sale_items (
  id         INTEGER PRIMARY KEY,
  sale_id    INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  product_id INTEGER NOT NULL,
  name       TEXT NOT NULL,
  price      INTEGER NOT NULL,
  qty        INTEGER NOT NULL,
  subtotal   INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sellers (
  id         INTEGER PRIMARY KEY,
  first_name TEXT NOT NULL,
  last_name  TEXT NOT NULL,
  tax_number TEXT,
  active     INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS grn (
  id            INTEGER PRIMARY KEY,
  number        TEXT NOT NULL,
  date          TEXT NOT NULL,
  supplier_id   INTEGER,
  supplier_name TEXT NOT NULL DEFAULT '',
  delivery_note TEXT NOT NULL DEFAULT '',
  delivery_date TEXT NOT NULL DEFAULT '',
  sales_unit    TEXT NOT NULL DEFAULT '',
  status        TEXT NOT NULL DEFAULT 'draft',
  update_prices INTEGER NOT NULL DEFAULT 1,
  created_at    TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  posted_at     TEXT
);
CREATE TABLE IF NOT EXISTS grn_items (
  id         INTEGER PRIMARY KEY,
  grn_id     INTEGER NOT NULL REFERENCES grn(id) ON DELETE CASCADE,
  pos        INTEGER NOT NULL,
  product_id INTEGER,
  code       TEXT NOT NULL DEFAULT '',
  name       TEXT NOT NULL,
  unit       TEXT NOT NULL DEFAULT 'kos',
  qty        INTEGER NOT NULL,
  value      INTEGER NOT NULL,
  margin_pct REAL NOT NULL,
  vat_rate   REAL NOT NULL,
  sale_net   INTEGER NOT NULL,
  sale_gross INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS writeoff (
  id         INTEGER PRIMARY KEY,
  number     TEXT NOT NULL,
  date       TEXT NOT NULL,
  reason     TEXT NOT NULL DEFAULT 'other',
  note       TEXT NOT NULL DEFAULT '',
  status     TEXT NOT NULL DEFAULT 'draft',
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  posted_at  TEXT
);
CREATE TABLE IF NOT EXISTS writeoff_items (
  id          INTEGER PRIMARY KEY,
  writeoff_id INTEGER NOT NULL REFERENCES writeoff(id) ON DELETE CASCADE,
  pos         INTEGER NOT NULL,
  product_id  INTEGER NOT NULL,
  code        TEXT NOT NULL DEFAULT '',
  name        TEXT NOT NULL,
  unit        TEXT NOT NULL DEFAULT 'kos',
  qty         INTEGER NOT NULL,
  unit_cost   INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS invoices (
  id             INTEGER PRIMARY KEY,
  number         TEXT NOT NULL DEFAULT '',
  status         TEXT NOT NULL DEFAULT 'draft',
  customer_id    INTEGER REFERENCES customers(id),
  issue_date     TEXT NOT NULL,
  service_date   TEXT NOT NULL DEFAULT '',
  due_date       TEXT NOT NULL DEFAULT '',
  payment_method TEXT NOT NULL DEFAULT 'Bank Transfer',
  reference      TEXT NOT NULL DEFAULT '',
  note           TEXT NOT NULL DEFAULT '',
  sale_id        INTEGER REFERENCES sales(id),
  created_at     TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  issued_at      TEXT
);
CREATE TABLE IF NOT EXISTS invoice_items (
  id         INTEGER PRIMARY KEY,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  pos        INTEGER NOT NULL,
  product_id INTEGER NOT NULL,
  code       TEXT NOT NULL DEFAULT '',
  name       TEXT NOT NULL,
  unit       TEXT NOT NULL DEFAULT 'kos',
  qty        INTEGER NOT NULL,
  price      INTEGER NOT NULL,
  vat_rate   REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS categories (
  id    INTEGER PRIMARY KEY,
  name  TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT '#edeef1',
  sort  INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS vat_classes (
  id   INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  rate REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at);
CREATE INDEX IF NOT EXISTS idx_items_sale ON sale_items(sale_id);
)SQL";

// One "ALTER TABLE <table> ADD COLUMN <column> <declaration>" statement; the declaration is pasted
// in as written. Every NOT NULL declaration carries a DEFAULT, which SQLite requires when it adds
// a NOT NULL column to a table that already has rows.
struct Migration {
    std::string_view table;
    std::string_view column;
    std::string_view declaration;
};

// Fixed order: older files gained these columns one release at a time.
constexpr std::array<Migration, 24> migrations{{
    {"products", "vat_class_id", "INTEGER"},
    {"sale_items", "vat_rate", "REAL NOT NULL DEFAULT 0"},
    {"sales", "prices_incl", "INTEGER NOT NULL DEFAULT 0"},
    {"customers", "company", "TEXT"},
    {"customers", "vat_number", "TEXT"},
    {"customers", "address", "TEXT"},
    {"customers", "country", "TEXT"},
    {"customers", "is_buyer", "INTEGER NOT NULL DEFAULT 1"},
    {"customers", "is_supplier", "INTEGER NOT NULL DEFAULT 0"},
    {"products", "category_id", "INTEGER"},
    {"products", "unit", "TEXT NOT NULL DEFAULT 'kos'"},
    {"products", "purchase_price", "INTEGER NOT NULL DEFAULT 0"},
    {"sales", "seller_id", "INTEGER"},
    {"sales", "seller_name", "TEXT"},
    {"sales", "seller_tax", "TEXT"},
    {"sales", "discount_pct", "REAL"},
    {"sales", "fiscal_status", "TEXT"},
    {"sales", "fiscal_premise", "TEXT"},
    {"sales", "fiscal_device", "TEXT"},
    {"sales", "fiscal_number", "INTEGER"},
    {"sales", "zoi", "TEXT"},
    {"sales", "eor", "TEXT"},
    {"sales", "fiscal_error", "TEXT"},
    {"sales", "print_count", "INTEGER NOT NULL DEFAULT 0"},
}};

// Older files kept a loyalty card number on customers; the rebuild drops it, keeping every id.
constexpr std::string_view customers_rebuild = R"SQL(
CREATE TABLE customers_new (
  id          INTEGER PRIMARY KEY,
  name        TEXT NOT NULL,
  phone       TEXT,
  email       TEXT,
  created_at  TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  company     TEXT,
  vat_number  TEXT,
  address     TEXT,
  country     TEXT,
  is_buyer    INTEGER NOT NULL DEFAULT 1,
  is_supplier INTEGER NOT NULL DEFAULT 0
);
INSERT INTO customers_new (id, name, phone, email, created_at, company, vat_number, address, country, is_buyer, is_supplier)
  SELECT id, name, phone, email, created_at, company, vat_number, address, country, is_buyer, is_supplier FROM customers;
DROP TABLE customers;
ALTER TABLE customers_new RENAME TO customers;
)SQL";

// The highest fiscal receipt number ever handed to the tax authority per premise, device and
// environment. A fresh start deletes the sales but not this, so no number is issued twice. Files
// from before it existed start with the numbers of their stored fiscal sales, for both
// environments, since a sale does not record which one it went to.
constexpr std::string_view fiscal_numbers_sent_table = R"SQL(
CREATE TABLE fiscal_numbers_sent (
  premise     TEXT NOT NULL,
  device      TEXT NOT NULL,
  environment TEXT NOT NULL,
  last_number INTEGER NOT NULL,
  PRIMARY KEY (premise, device, environment)
);
INSERT INTO fiscal_numbers_sent (premise, device, environment, last_number)
  SELECT s.fiscal_premise, s.fiscal_device, e.name, MAX(s.fiscal_number)
  FROM sales s, (SELECT 'test' AS name UNION ALL SELECT 'production') e
  WHERE s.fiscal_premise IS NOT NULL AND s.fiscal_device IS NOT NULL
    AND s.fiscal_number IS NOT NULL
  GROUP BY s.fiscal_premise, s.fiscal_device, e.name;
)SQL";

// price_cents is in cents, like the other money columns.
struct SampleProduct {
    std::string_view name;
    std::int64_t price_cents;
    std::int64_t stock;
};

// Each entry becomes one products row with low_stock 20 and its own barcode.
constexpr std::array<SampleProduct, 25> sample_products{{
    {"Indomie instant noodles (Super Pack)", 35000, 350},
    {"Indomie instant noodles (Hungry Man)", 20000, 30},
    {"Golden penny Spaghetti (Big)", 800000, 130},
    {"Futuna Egg (30)", 450000, 40},
    {"Farm Egg (30)", 420000, 10},
    {"Remy Martins 75CL", 6500000, 2},
    {"Peak Milk Powder 500g", 210000, 150},
    {"Milo Refill 500g", 280000, 87},
    {"Power Oil 3ltrs", 950000, 40},
    {"Cway Water Big", 50000, 64},
    {"Duracell Battery Medium", 540000, 38},
    {"Good Morning Cornflakes 1.5kg", 600000, 30},
    {"Almond Nut 250g", 250000, 12},
    {"Dano Slim Milk 550g", 110000, 40},
    {"Estella's Pride Coconut Oil 250g", 180000, 10},
    {"Mr Cream Yogurt 35cl", 60000, 2},
    {"Golden Penny Pasta Tiny", 90000, 58},
    {"Dried Thyme 5g", 20000, 8},
    {"Eva Table Water 1ltr", 135000, 60},
    {"Aquafina Water 75cl", 25000, 1},
    {"Coke 50cl", 30000, 45},
    {"Fanta 50cl", 30000, 45},
    {"Peak 123 Milk 450g", 240000, 25},
    {"Chicken Wings 1kg", 450000, 15},
    {"Cway Water small", 15000, 100},
}};

// The i-th sample, counted from 0, gets this value plus i as decimal text, so the third sample
// gets this value plus 2.
constexpr std::int64_t first_sample_barcode = 6150000000001;

struct SampleVat {
    std::string_view name;
    double rate;
};

// rate is in percent: 22.0 means 22%.
constexpr std::array<SampleVat, 4> sample_vat_classes{{
    {"Standard 22%", 22.0},
    {"Reduced 9.5%", 9.5},
    {"Special 5%", 5.0},
    {"Exempt 0%", 0.0},
}};

Result<void> rebuild_customers(Connection& c) {
    if (auto r = execute_batch(c, "PRAGMA foreign_keys = OFF;"); !r) return r;
    auto rebuilt = with_transaction(c, [&] { return execute_batch(c, customers_rebuild); });
    auto on = execute_batch(c, "PRAGMA foreign_keys = ON;");
    if (!rebuilt) return rebuilt;
    return on;
}

// Checks sqlite_master because the CREATE has no IF NOT EXISTS and the fill must happen only once.
// For example, stored sales at premise P and device D with numbers 5 and 7 give the rows (P, D,
// test, 7) and (P, D, production, 7). Sales with a NULL premise, device or number are left out.
Result<void> add_fiscal_numbers_sent(Connection& c) {
    auto there = query_value<std::int64_t>(
        c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
        {std::string_view("fiscal_numbers_sent")});
    if (!there) return fail(there.error());
    if (*there != 0) return ok();
    // Created and filled together, so a failed fill is tried again at the next start.
    return with_transaction(c, [&] { return execute_batch(c, fiscal_numbers_sent_table); });
}

// Products and the two sample customers go in together under one transaction. The insert statement
// is prepared once and run for each sample.
Result<void> seed_products(Connection& c) {
    return with_transaction(c, [&]() -> Result<void> {
        auto insert = prepare(c,
                              "INSERT INTO products(name, barcode, price, stock, low_stock) VALUES "
                              "(?1, ?2, ?3, ?4, 20)");
        if (!insert) return fail(insert.error());
        for (std::size_t i = 0; i < sample_products.size(); ++i) {
            const auto& p = sample_products[i];
            std::string barcode =
                std::to_string(first_sample_barcode + static_cast<std::int64_t>(i));
            // The barcode is bound as text, matching the TEXT UNIQUE column. Consecutive values
            // keep the samples from colliding.
            if (auto r = insert->run({p.name, barcode, p.price_cents, p.stock}); !r)
                return fail(r.error());
        }
        // The sample customers come only with the sample products, so a file that already has
        // products never gets them.
        if (auto r = execute(c,
                             "INSERT INTO customers(name, phone) VALUES "
                             "('Ana Horvat', '08030000001'), ('Luka Novak', '08030000002')");
            !r)
            return fail(r.error());
        return ok();
    });
}

Result<void> seed_vat_classes(Connection& c) {
    // One transaction, so a failure cannot leave a partial set that later starts would keep.
    return with_transaction(c, [&]() -> Result<void> {
        for (const auto& v : sample_vat_classes) {
            if (auto r = execute(c, "INSERT INTO vat_classes(name, rate) VALUES (?1, ?2)",
                                 {v.name, v.rate});
                !r)
                return fail(r.error());
        }
        return ok();
    });
}

}  // namespace

Result<bool> has_column(Connection& c, std::string_view table, std::string_view column) {
    auto names = query_rows(c, "SELECT name FROM pragma_table_info(?1)", {table},
                            [](const Row& r) { return r.get<std::string>(0); });
    if (!names) return fail(names.error());
    for (const auto& n : *names)
        if (n == column) return true;
    return false;
}

Result<void> setup_database(Connection& c) {
    // Set on this connection before anything else, so the later steps run with foreign keys on.
    if (auto r = execute_batch(c, "PRAGMA foreign_keys = ON;"); !r) return r;
    if (auto r = execute_batch(c, base_schema); !r) return r;

    // Read before the migrations add the column. Its earlier absence is what later marks the
    // already stored sales as printed once.
    auto had_print_count = has_column(c, "sales", "print_count");
    if (!had_print_count) return fail(had_print_count.error());

    // Each column is added by its own statement, outside any transaction. After a failure
    // part-way, the next start skips the columns already added.
    for (const auto& m : migrations) {
        auto has = has_column(c, m.table, m.column);
        if (!has) return fail(has.error());
        if (*has) continue;
        // For example, {"products", "unit", "TEXT NOT NULL DEFAULT 'kos'"} gives "ALTER TABLE
        // products ADD COLUMN unit TEXT NOT NULL DEFAULT 'kos';".
        std::string sql = "ALTER TABLE " + std::string(m.table) + " ADD COLUMN " +
                          std::string(m.column) + " " + std::string(m.declaration) + ";";
        if (auto r = execute_batch(c, sql); !r) return r;
    }

    // Checked after the migrations, because the rebuild copies company through is_supplier, which
    // only they guarantee.
    auto loyalty = has_column(c, "customers", "loyalty_card");
    if (!loyalty) return fail(loyalty.error());
    if (*loyalty) {
        if (auto r = rebuild_customers(c); !r) return r;
    }

    // Runs at every start but touches only rows whose company is NULL or blank, so a current file
    // stays unchanged. SQLite's trim removes spaces only.
    if (auto r = execute(
            c, "UPDATE customers SET company = name WHERE company IS NULL OR trim(company) = ''");
        !r)
        return fail(r.error());
    // Comes after the migrations, because its fill reads fiscal_premise, fiscal_device and
    // fiscal_number.
    if (auto r = add_fiscal_numbers_sent(c); !r) return r;
    // Only on the run that just added print_count; on later runs the column already existed, so
    // the counts are kept.
    if (!*had_print_count) {
        // Sales stored before the count existed were printed once.
        if (auto r = execute(c, "UPDATE sales SET print_count = 1"); !r) return fail(r.error());
    }

    auto products = query_value<std::int64_t>(c, "SELECT COUNT(*) FROM products");
    if (!products) return fail(products.error());
    // Depends only on the table being empty, so a file whose products were all deleted is seeded
    // again at the next start.
    if (*products == 0) {
        if (auto r = seed_products(c); !r) return r;
    }

    auto vat = query_value<std::int64_t>(c, "SELECT COUNT(*) FROM vat_classes");
    if (!vat) return fail(vat.error());
    if (*vat == 0) {
        if (auto r = seed_vat_classes(c); !r) return r;
    }
    return ok();
}

}  // namespace kestrova::db
