// The storage benchmark's shop: 300,000 sales with 1.2 million lines, 20,000 products, 5,000
// customers and 3,000 issued invoices; shared by the benchmarks that need a shop-sized history.
#include "shop_database.h"

#include <string>

#include "db/drafts.h"
#include "db/schema.h"
#include "shop_products.h"

namespace kestrova::bench {

// Everything is written between Transaction::begin and the final commit, and each failing step
// returns at once. The commit is therefore reached only when the products, customers, sales, lines
// and invoices have all gone in.
Result<void> insert_shop(db::Connection& c) {
    auto tx = db::Transaction::begin(c);
    if (!tx) return kestrova::fail(tx.error());
    if (auto r = kestrova::bench::insert_products(c); !r) return r;
    // Customer ids are given explicitly as 1..customer_count, and the sales and invoices refer to
    // them by those numbers, so the table is emptied first and ends up holding just the generated
    // customers.
    if (auto r = db::execute_batch(c, "DELETE FROM customers;"); !r) return r;
    auto customer =
        db::prepare(c,
                    "INSERT INTO customers(id, name, phone, email, company, is_buyer, is_supplier) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)");
    if (!customer) return kestrova::fail(customer.error());
    // Every third customer gets a company name and the rest get a null company; every tenth is
    // also a supplier. Phone numbers count up from 40,100,001, and names cycle through the 40
    // words, e.g. customer 1 is "Customer Bread 1".
    for (std::int64_t i = 1; i <= customer_count; ++i) {
        const std::string name =
            std::string("Customer ") + words[i % word_count] + " " + std::to_string(i);
        const std::string phone = std::to_string(40'100'000 + i);
        const std::string email = std::to_string(i).append("@example.com");
        const std::string company = std::string(name).append(" d.o.o.");
        if (!customer->run({i, name, phone, email,
                            i % 3 == 0 ? db::Param(company) : db::Param(nullptr),
                            i % 10 == 0 ? 1 : 0}))
            return kestrova::fail("customer");
    }
    // 80 % fiscal-style receipts of PP1/BLAG1 (half of them with fiscal data), 10 % of a
    // second device, 10 % counter numbers; every fifth sale names a customer.
    if (auto r = db::execute_batch(
            c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(sales_count) +
                   ")"
                   " INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, "
                   "discount,"
                   " vat, total, paid, change_due, payment_method, created_at, prices_incl,"
                   " seller_name, fiscal_status, fiscal_premise, fiscal_device, fiscal_number, "
                   "zoi, eor,"
                   " print_count)"
                   " SELECT i,"
                   "  CASE WHEN i % 10 < 8 THEN 'PP1-BLAG1-' || i WHEN i % 10 = 8 THEN "
                   "'PP1-BLAG2-' || i"
                   "       ELSE printf('INV-%s-%05d', strftime('%Y%m%d', '2023-01-01', '+' || (i "
                   "/ 300) || ' days'), i) END,"
                   "  CASE WHEN i % 5 = 0 THEN 1 + i % " +
                   std::to_string(customer_count) +
                   " END, 'Walk-in', 1000 + i % 9000, 0, 180, 1000 + i % 9000, 1000 + i % 9000, 0,"
                   "  CASE i % 3 WHEN 0 THEN 'Cash' WHEN 1 THEN 'Card' ELSE 'Bank Transfer' END,"
                   "  datetime('2023-01-01', '+' || (i / 300) || ' days', '+' || (i % 300) || ' "
                   "minutes'),"
                   "  1, 'Maja Kos',"
                   "  CASE WHEN i % 10 < 4 THEN 'ok' END,"
                   "  CASE WHEN i % 10 < 4 THEN 'PP1' END, CASE WHEN i % 10 < 4 THEN 'BLAG1' END,"
                   "  CASE WHEN i % 10 < 4 THEN i END, CASE WHEN i % 10 < 4 THEN "
                   "lower(hex(randomblob(16))) END,"
                   "  CASE WHEN i % 10 < 4 THEN lower(hex(randomblob(18))) END, 1"
                   " FROM n");
        !r)
        return r;
    if (auto r = db::execute_batch(
            c, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(sales_count * lines_per_sale - 1) +
                   ")"
                   " INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal, "
                   "vat_rate)"
                   " SELECT 1 + i / " +
                   std::to_string(lines_per_sale) + ", 1 + (i * 7919) % " +
                   std::to_string(product_count) +
                   ", 'Item ' || i, 250, 1 + i % 3, 250 * (1 + i % 3),"
                   " CASE i % 2 WHEN 0 THEN 22.0 ELSE 9.5 END FROM n");
        !r)
        return r;
    // Invoice i is for customer 1 + i and sale i * 97, so invoice 3,000 points at sale 291,000,
    // inside the 300,000 sales. Numbers run from 2023-0002 for i = 1 to 2023-1000 for i = 999,
    // then 2024-0001 for i = 1,000.
    if (auto r = db::execute_batch(
            c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(invoice_count) +
                   ")"
                   " INSERT INTO invoices(id, number, status, customer_id, issue_date, "
                   "service_date,"
                   " due_date, reference, note, sale_id)"
                   " SELECT i, printf('%d-%04d', 2023 + i / 1000, i % 1000 + 1), 'issued', 1 + i,"
                   " '2023-02-01', '2023-02-01', '2023-02-15', 'SI00 ' || i, '', i * 97 FROM n");
        !r)
        return r;
    // The commit's own result is returned, so a failed commit is reported to the caller like any
    // earlier step.
    return tx->commit();
}

// The order matters: rows first, then the query indexes, then ANALYZE, so the statistics cover the
// full tables and the indexes just built.
Result<void> write_shop_file(const std::filesystem::path& file) {
    auto c = db::open(file);
    if (!c) return kestrova::fail(c.error());
    if (auto r = db::setup_database(*c); !r) return r;
    if (auto r = insert_shop(*c); !r) return r;
    if (auto r = db::ensure_query_indexes(*c); !r) return r;
    return db::execute_batch(*c, "ANALYZE");
}

Result<void> insert_grn_notes(db::Connection& c, std::int64_t notes, bool with_drafts,
                              int min_qty) {
    // With drafts, every note whose id is a multiple of three (3, 6, 9, ...) is a draft; the
    // chosen expression is spliced into the SQL as text.
    const std::string status =
        with_drafts ? "CASE WHEN i % 3 = 0 THEN 'draft' ELSE 'posted' END" : "'posted'";
    return db::execute_batch(
        c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(notes) +
               ") INSERT INTO grn(id, number, date, supplier_name, delivery_note, status) SELECT "
               "i, '2025-' || printf('%04d', i), date('2025-01-01', '+' || (i % 365) || ' days'), "
               "'Supplier ' || (i % 40), 'DN-' || i, " +
               status +
               " FROM n;"
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(notes * 20 - 1) +
               ") INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, "
               "margin_pct, vat_rate, sale_net, sale_gross) SELECT i / 20 + 1, i % 20, i % 19000 "
               "+ 1, 'C' || i, 'Item ' || i, 'kos', " +
               std::to_string(min_qty) + " + i % 7, 100 + i % 997, 30, 22, 150, 183 FROM n;");
}

}  // namespace kestrova::bench
