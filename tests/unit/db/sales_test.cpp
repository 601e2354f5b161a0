/*
 * Tests load_sale and load_sale_list of db/sales.h against three seeded sales. Sale 1 is a walk-in
 * cash sale without fiscal data; sale 2 is a customer's card sale with a pending fiscal status,
 * two lines and a linked invoice; sale 3 has fiscal columns filled but no fiscal status. load_sale
 * puts together the sale row, its lines ordered by line id, the joined customer and the linked
 * invoice, and any failed read ends the load with an error. A separate test builds a fresh schema
 * and checks through EXPLAIN QUERY PLAN that frequent lookups use named indexes and need no
 * temporary sort tree.
 */
#include "db/sales.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace db = kestrova::db;

namespace {

// On top of StoreTest's schema, adds a customer flagged as supplier and not as buyer, the three
// sales, three lines stored out of id order and an invoice tied to sale 2.
class SalesTest : public kestrova::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        exec(
            "INSERT INTO customers(id, name, phone, email, company, vat_number, address, country, "
            "is_buyer, is_supplier)"
            " VALUES (50, 'Ana Novak', NULL, 'ana@example.com', 'Novak d.o.o.', 'SI12345678', "
            "'Cesta 1', 'SI', 0, 1);"
            "INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, discount, "
            "vat, total, paid,"
            " change_due, payment_method, created_at, prices_incl, seller_name, seller_tax, "
            "discount_pct)"
            " VALUES (1, 'PP1-BLAG1-1', NULL, 'Walk-in', 1000, 0, 180, 1000, 2000, 1000, 'Cash',"
            " '2025-03-01 10:00:00', 1, NULL, NULL, NULL);"
            "INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, discount, "
            "vat, total, paid,"
            " change_due, payment_method, created_at, prices_incl, seller_name, seller_tax, "
            "discount_pct,"
            " fiscal_status, fiscal_premise, fiscal_device, fiscal_number, zoi, eor, fiscal_error)"
            " VALUES (2, 'PP1-BLAG1-2', 50, 'Novak d.o.o.', 500, 50, 81, 450, 450, 0, 'Card',"
            " '2025-03-02 11:00:00', 0, 'Maja Kos', '12345678', 10,"
            " 'pending', NULL, NULL, NULL, NULL, NULL, 'timeout');"
            // A sale without fiscal status keeps fiscal none even when other fiscal columns hold
            // values.
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, change_due,"
            " payment_method, created_at, fiscal_premise, fiscal_number, zoi, eor)"
            " VALUES (3, 'INV-3', 'x', 0, 0, 0, 0, 0, 0, 'Cash', '2025-03-03 12:00:00', 'PP1', 3, "
            "'abc', 'e');"
            // Lines stored out of product order; their ids decide the order.
            "INSERT INTO sale_items(id, sale_id, product_id, name, price, qty, subtotal, vat_rate) "
            "VALUES"
            " (12, 2, 9, 'Second', 200, 1, 200, 22),"
            " (11, 2, 8, 'First', 150, 2, 300, 9.5),"
            " (13, 1, 1, 'Only', 1000, 1, 1000, 22.0);"
            "INSERT INTO invoices(id, number, status, customer_id, issue_date, service_date, "
            "due_date, reference, note,"
            " sale_id) VALUES (7, '2025-0001', 'issued', 50, '2025-03-02', '2025-03-01', "
            "'2025-03-16', 'SI00 7',"
            " 'Thank you', 2);");
    }
};

TEST_F(SalesTest, WalkInSaleWithoutFiscalData) {
    auto s = db::load_sale(conn, 1);
    ASSERT_TRUE(s) << s.error();
    // Fields left unset keep Sale's defaults, which the NULL customer, seller and discount columns
    // of sale 1 must read as.
    db::Sale expected;
    expected.id = 1;
    expected.invoice_no = "PP1-BLAG1-1";
    expected.customer_name = "Walk-in";
    expected.subtotal = 1000;
    expected.vat = 180;
    expected.total = 1000;
    expected.paid = 2000;
    expected.change_due = 1000;
    expected.payment_method = "Cash";
    expected.created_at = "2025-03-01 10:00:00";
    expected.prices_incl = true;
    // The VAT rate 22.0, stored as a real, reads back as the double 22.
    expected.items = {{std::nullopt, "Only", 1, 1000, 1, 22.0}};
    EXPECT_EQ(*s, expected);
}

TEST_F(SalesTest, CustomerFiscalBlockLinesAndLinkedInvoice) {
    auto s = db::load_sale(conn, 2);
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s->customer);
    // The joined customer is a buyer as far as the sale goes, whatever its flags say.
    EXPECT_EQ(*s->customer,
              (db::Customer{50, "Ana Novak", std::nullopt, "ana@example.com", "Novak d.o.o.",
                            "SI12345678", "Cesta 1", "SI", true, false}));
    EXPECT_EQ(s->seller_name, "Maja Kos");
    EXPECT_EQ(s->seller_tax, "12345678");
    EXPECT_EQ(s->discount_pct, 10.0);  // stored as an integer, read as a number
    EXPECT_FALSE(s->prices_incl);
    ASSERT_TRUE(s->fiscal);
    // With a pending status, the NULL premise, device, number and ZOI read as empty strings and 0,
    // while EOR stays an empty optional and the error keeps 'timeout'.
    EXPECT_EQ(*s->fiscal, (db::SaleFiscal{"pending", "", "", 0, "", std::nullopt, "timeout"}));
    EXPECT_EQ(s->items, (std::vector<db::CartLine>{{std::nullopt, "First", 8, 150, 2, 9.5},
                                                   {std::nullopt, "Second", 9, 200, 1, 22.0}}));
    ASSERT_TRUE(s->invoice);
    // The linked invoice carries its id, service date, due date, reference and note; its number,
    // status and issue date are not part of it.
    EXPECT_EQ(*s->invoice,
              (db::LinkedInvoice{7, "2025-03-01", "2025-03-16", "SI00 7", "Thank you"}));
    EXPECT_FALSE(s->is_copy);

    // Sale 3 has fiscal columns but a NULL status, so fiscal stays empty; it has no lines, invoice
    // or customer.
    auto plain = db::load_sale(conn, 3);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(plain->fiscal);
    EXPECT_FALSE(plain->invoice);
    EXPECT_TRUE(plain->items.empty());
    EXPECT_FALSE(plain->customer);
}

TEST_F(SalesTest, ConfirmedFiscalSale) {
    // Once the status is 'ok', every fiscal column reads through and a NULL fiscal_error becomes
    // an empty optional.
    exec(
        "UPDATE sales SET fiscal_status = 'ok', fiscal_premise = 'PP1', fiscal_device = 'BLAG1', "
        "fiscal_number = 2,"
        " zoi = 'a1b2', eor = 'EOR-1', fiscal_error = NULL WHERE id = 2");
    auto s = db::load_sale(conn, 2);
    ASSERT_TRUE(s && s->fiscal);
    EXPECT_EQ(*s->fiscal, (db::SaleFiscal{"ok", "PP1", "BLAG1", 2, "a1b2", "EOR-1", std::nullopt}));
}

TEST_F(SalesTest, FailuresEndTheLoad) {
    // An unknown id is an error, not an empty result.
    auto missing = db::load_sale(conn, 99);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Query returned no rows");

    // A column of the wrong type in any of the three statements fails the whole load.
    struct Case {
        const char* breakage;
        const char* undo;
    };
    // Each case puts a wrong type into one source: sale total as text, fiscal number as text, a
    // line price as real, invoice note as blob, customer name as blob. Its undo restores the
    // value, so the next case starts from a sale that loads.
    const Case cases[] = {
        {"UPDATE sales SET total = 'lots' WHERE id = 2",
         "UPDATE sales SET total = 450 WHERE id = 2"},
        {"UPDATE sales SET fiscal_number = 'x' WHERE id = 2",
         "UPDATE sales SET fiscal_number = NULL WHERE id = 2"},
        {"UPDATE sale_items SET price = 1.5 WHERE id = 12",
         "UPDATE sale_items SET price = 200 WHERE id = 12"},
        {"UPDATE invoices SET note = x'00' WHERE id = 7",
         "UPDATE invoices SET note = 'Thank you' WHERE id = 7"},
        {"UPDATE customers SET name = x'41' WHERE id = 50",
         "UPDATE customers SET name = 'Ana Novak' WHERE id = 50"},
    };
    for (const auto& c : cases) {
        exec(c.breakage);
        EXPECT_FALSE(db::load_sale(conn, 2)) << c.breakage;
        exec(c.undo);
        EXPECT_TRUE(db::load_sale(conn, 2)) << c.undo;
    }
}

TEST_F(SalesTest, HistoryListNewestFirstWithoutLines) {
    // A limit of 2 returns sales 3 and 2, newest first, and leaves sale 1 out; the listed sales
    // carry no lines or invoice but keep the joined customer.
    auto list = db::load_sale_list(conn, 2);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, 3);
    EXPECT_EQ((*list)[1].id, 2);
    EXPECT_TRUE((*list)[1].items.empty());
    EXPECT_FALSE((*list)[1].invoice);
    ASSERT_TRUE((*list)[1].customer);

    // A text value in sale 1 fails the list once the limit of 10 takes it in, so every listed row
    // is read strictly.
    exec("UPDATE sales SET prices_incl = 'yes' WHERE id = 1");
    EXPECT_FALSE(db::load_sale_list(conn, 10));
}

// The per-sale and per-receipt lookups must reach their rows through an index, not a scan.
TEST(SaleIndexes, HotLookupsUseTheirIndexes) {
    kestrova::test::TempDir dir;
    auto c = db::open(dir / "k.sqlite3");
    ASSERT_TRUE(c);
    // A fresh database with only the schema and indexes, so the plans do not depend on the
    // fixture's rows.
    ASSERT_TRUE(db::setup_database(*c));
    ASSERT_TRUE(db::ensure_query_indexes(*c));
    // A second call must also succeed, so existing indexes are not an error.
    ASSERT_TRUE(db::ensure_query_indexes(*c));  // idempotent
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT id, service_date, due_date, reference, note FROM invoices WHERE sale_id = ?1",
         "idx_invoices_sale"},
        {"SELECT COALESCE(MAX(fiscal_number), 0) FROM sales WHERE fiscal_premise = ?1 AND "
         "fiscal_device = ?2",
         "idx_sales_fiscal_number"},
        {"SELECT MAX(length(invoice_no)) FROM sales WHERE length(invoice_no) < ?1",
         "idx_sales_invoice_no_length"},
        {"SELECT CAST(substr(invoice_no, ?2) AS INTEGER), "
         "substr(invoice_no, ?2) GLOB '[1-9]*' AND substr(invoice_no, ?2) NOT GLOB '*[^0-9]*' "
         "FROM sales WHERE length(invoice_no) = ?4 AND invoice_no >= ?5 AND invoice_no < ?6 "
         "AND substr(invoice_no, 1, ?3) = ?1 AND substr(invoice_no, ?2) GLOB '[0-9]*' "
         "ORDER BY invoice_no DESC",
         "idx_sales_invoice_no_length"},
        // The product search's name list, and its exact code through the unique barcode index.
        {"SELECT id, name FROM products WHERE active = 1 ORDER BY name COLLATE NOCASE",
         "idx_products_active_name"},
        {"SELECT id FROM products WHERE active = 1 AND barcode = ?1", "(barcode=?)"},
        // The invoice list's order, and an invoice's lines.
        {"SELECT id FROM invoices ORDER BY status = 'draft' DESC, issue_date DESC, id DESC "
         "LIMIT 500",
         "idx_invoices_list"},
        {"SELECT COALESCE(SUM(price * qty), 0) FROM invoice_items WHERE invoice_id = ?1",
         "idx_invoice_items_invoice"},
        {"SELECT COALESCE(MAX(CAST(substr(number, 6) AS INTEGER)), 0) FROM invoices WHERE "
         "number >= ?2 AND number < ?3 AND number LIKE ?1 AND substr(number, 6) GLOB '[0-9]*'",
         "idx_invoices_number"},
    };
    // Column 3 of EXPLAIN QUERY PLAN is the detail text. Each plan must name the index, or
    // '(barcode=?)' for the barcode index, and must not contain 'TEMP B-TREE', which SQLite prints
    // when it sorts or groups without an index.
    for (const auto& [sql, index] : cases) {
        auto plan = db::query_rows(*c, std::string("EXPLAIN QUERY PLAN ") + sql, {},
                                   [](const db::Row& r) { return r.get<std::string>(3); });
        ASSERT_TRUE(plan) << plan.error();
        std::string text;
        for (const auto& line : *plan) text += line + "\n";
        EXPECT_NE(text.find(index), std::string::npos) << sql << "\n" << text;
        EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << text;
    }
}

}  // namespace
