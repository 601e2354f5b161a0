/*
 * Checks the loaders that read one grn, write-off or invoice by id, and the list readers that turn
 * the back office's list statements into entries. Each test fills the fixture's store with exec,
 * then calls a loader on conn and checks the value or that the result is false. A load fails as a
 * whole: an unknown id, a value of the wrong type or one bad row in a list gives an error and no
 * partial result. Lines come back ordered by their pos column, and list entries also serialize to
 * JSON through to_json.
 */
#include "db/loaders.h"

#include <gtest/gtest.h>

#include "db/drafts.h"
#include "json/record.h"
#include "store_fixture.h"

namespace db = kestrova::db;

namespace {

// The list statements as the back office runs them.
constexpr const char* grn_list_sql =
    "SELECT g.id, g.number, g.date, g.supplier_name, g.delivery_note, g.status, "
    "COALESCE(SUM(i.value), 0), "
    "COALESCE(SUM(i.sale_gross * i.qty), 0) FROM grn g LEFT JOIN grn_items i ON i.grn_id = g.id "
    "GROUP BY g.id "
    "ORDER BY g.date DESC, g.id DESC LIMIT ?1";
// COUNT(i.id) counts only joined lines, and COALESCE turns the NULL sums of an empty join into 0,
// so W-1 with no lines lists as 0, 0, 0.
constexpr const char* writeoff_list_sql =
    "SELECT w.id, w.number, w.date, w.reason, w.note, w.status, COUNT(i.id), COALESCE(SUM(i.qty), "
    "0), "
    "COALESCE(SUM(i.qty * i.unit_cost), 0) FROM writeoff w LEFT JOIN writeoff_items i ON "
    "i.writeoff_id = w.id "
    "GROUP BY w.id ORDER BY w.date DESC, w.id DESC LIMIT ?1";
// The customer name prefers a non-empty company, then the name, then ''. The total is the linked
// sale's total when one matches, else the sum of price * qty over the invoice's lines: invoice 2
// gives 3*200 + 1*50 = 650.
constexpr const char* invoice_list_sql =
    "SELECT i.id, i.number, i.status, i.issue_date, i.due_date,\n"
    "  COALESCE(NULLIF(c.company, ''), c.name, ''), i.payment_method,\n"
    "  COALESCE(s.total, (SELECT COALESCE(SUM(it.price * it.qty), 0) FROM invoice_items it WHERE "
    "it.invoice_id = i.id)),\n"
    "  i.sale_id, s.fiscal_status\n"
    "FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id LEFT JOIN sales s ON s.id = "
    "i.sale_id\n"
    "ORDER BY i.id DESC LIMIT ?1";

using LoadersTest = kestrova::test::StoreTest;

// Nothing here inserts id 5, and all three loaders report the missing row with the same message
// text.
TEST_F(LoadersTest, UnknownIdsFailForEveryKind) {
    auto g = db::load_grn(conn, 5);
    auto w = db::load_writeoff(conn, 5);
    auto i = db::load_invoice(conn, 5);
    ASSERT_FALSE(g);
    ASSERT_FALSE(w);
    ASSERT_FALSE(i);
    EXPECT_EQ(g.error(), "Query returned no rows");
    EXPECT_EQ(w.error(), "Query returned no rows");
    EXPECT_EQ(i.error(), "Query returned no rows");
}

// Line ids run against pos (grn items 30, 10, 20 sit at pos 1, 0, 2), so the checks prove ordering
// is by pos: item 10 at pos 0, 'C', comes first.
TEST_F(LoadersTest, LinesComeBackByPositionNotRowId) {
    exec(
        "INSERT INTO grn(id, number, date, supplier_name, status, update_prices) VALUES (1, 'G-1', "
        "'2025-01-02', 'S',"
        " 'posted', 0);"
        "INSERT INTO grn_items(id, grn_id, pos, product_id, code, name, unit, qty, value, "
        "margin_pct, vat_rate,"
        " sale_net, sale_gross) VALUES"
        " (30, 1, 1, 4, 'a', 'A', 'kos', 1, 100, 10, 22, 110, 134),"
        " (10, 1, 0, NULL, 'c', 'C', 'kg', 2, 200, 0, 9.5, 100, 110),"
        " (20, 1, 2, 6, 'b', 'B', 'kos', 3, 300, 5, 22, 105, 128);"
        "INSERT INTO writeoff(id, number, date, reason, note, status) VALUES (1, 'W-1', "
        "'2025-01-01', 'damage', '', 'draft');"
        "INSERT INTO writeoff_items(id, writeoff_id, pos, product_id, code, name, unit, qty, "
        "unit_cost) VALUES"
        " (9, 1, 2, 3, 'b', 'B', 'kos', 1, 10), (8, 1, 0, 1, 'c', 'C', 'kos', 2, 20), (7, 1, 1, 2, "
        "'a', 'A', 'kos', 3, 30);"
        "INSERT INTO invoices(id, issue_date) VALUES (1, '2025-01-01');"
        "INSERT INTO invoice_items(id, invoice_id, pos, product_id, code, name, unit, qty, price, "
        "vat_rate) VALUES"
        " (5, 1, 1, 2, 'a', 'A', 'kos', 1, 100, 22), (6, 1, 0, 1, 'c', 'C', 'kos', 1, 100, 22),"
        " (4, 1, 2, 3, 'b', 'B', 'kos', 1, 100, 22);");
    auto g = db::load_grn(conn, 1);
    ASSERT_TRUE(g) << g.error();
    // Columns the insert left out come back as empty strings or nullopt, and update_prices 0 reads
    // as false.
    EXPECT_EQ(g->header, (kestrova::GrnHeader{1, "G-1", "2025-01-02", std::nullopt, "S", "", "", "",
                                              "posted", false}));
    ASSERT_EQ(g->lines.size(), 3u);
    // A NULL product_id becomes nullopt and the fractional vat_rate 9.5 is kept.
    EXPECT_EQ(g->lines[0], (kestrova::GrnLine{std::nullopt, "c", "C", "kg", 2, 200, 0.0, 9.5}));
    EXPECT_EQ(g->lines[1].name, "A");
    EXPECT_EQ(g->lines[1].product_id, 4);
    EXPECT_EQ(g->lines[2].name, "B");

    auto w = db::load_writeoff(conn, 1);
    ASSERT_TRUE(w) << w.error();
    ASSERT_EQ(w->lines.size(), 3u);
    EXPECT_EQ(w->lines[0], (kestrova::WriteoffLine{1, "c", "C", "kos", 2, 20}));
    EXPECT_EQ(w->lines[1].name, "A");
    EXPECT_EQ(w->lines[2].name, "B");

    auto i = db::load_invoice(conn, 1);
    ASSERT_TRUE(i) << i.error();
    // Schema defaults fill what the row did not set; a draft has no customer and no sale.
    EXPECT_EQ(i->header, (kestrova::InvoiceHeader{1, "", "draft", std::nullopt, "2025-01-01", "",
                                                  "", "Bank Transfer", "", "", std::nullopt}));
    ASSERT_EQ(i->lines.size(), 3u);
    EXPECT_EQ(i->lines[0].name, "C");
    EXPECT_EQ(i->lines[1].name, "A");
    EXPECT_EQ(i->lines[2].name, "B");
}

// A fractional qty of 1.5 fails the load. Once qty is 1, the text 'yes' in update_prices still
// fails, while the integer 7 loads as true.
TEST_F(LoadersTest, WrongTypesFailTheWholeLoad) {
    exec(
        "INSERT INTO grn(id, number, date) VALUES (1, 'G', '2025-01-01');"
        "INSERT INTO grn_items(grn_id, pos, code, name, qty, value, margin_pct, vat_rate, "
        "sale_net, sale_gross)"
        " VALUES (1, 0, '', 'x', 1.5, 100, 0, 0, 0, 0);");
    EXPECT_FALSE(db::load_grn(conn, 1));
    // Both statements run in one exec, so the line is repaired and the flag broken in the same
    // step.
    exec("UPDATE grn_items SET qty = 1; UPDATE grn SET update_prices = 'yes'");
    EXPECT_FALSE(db::load_grn(conn, 1));
    exec("UPDATE grn SET update_prices = 7");
    auto g = db::load_grn(conn, 1);
    ASSERT_TRUE(g) << g.error();
    EXPECT_TRUE(g->header.update_prices);
}

// G-2 and G-3 share a date, so the id DESC tiebreak puts 3 before 2.
TEST_F(LoadersTest, ListRows) {
    exec(
        "INSERT INTO grn(id, number, date, supplier_name, delivery_note, status) VALUES"
        " (1, 'G-1', '2025-01-01', 'A', 'd1', 'posted'), (2, 'G-2', '2025-02-01', 'B', '', "
        "'draft'),"
        " (3, 'G-3', '2025-02-01', 'C', '', 'draft');"
        "INSERT INTO grn_items(grn_id, pos, name, qty, value, margin_pct, vat_rate, sale_net, "
        "sale_gross) VALUES"
        " (1, 0, 'x', 2, 1000, 0, 0, 500, 610), (1, 1, 'y', 1, 300, 0, 0, 300, 366);"
        "INSERT INTO writeoff(id, number, date, reason, note, status) VALUES (1, 'W-1', "
        "'2025-01-01', 'other', 'n', 'draft');"
        "INSERT INTO customers(id, name, company) VALUES (70, 'Person', ''), (71, 'Firm owner', "
        "'Firm');"
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due,"
        " payment_method, created_at, fiscal_status) VALUES (9, '2025-0001', 'Firm', 999, 0, 0, "
        "999, 999, 0,"
        " 'Bank Transfer', '2025-01-05 09:00:00', 'ok');"
        "INSERT INTO invoices(id, number, status, customer_id, issue_date, due_date, sale_id) "
        "VALUES"
        " (1, '2025-0001', 'issued', 71, '2025-01-05', '2025-01-20', 9), (2, '', 'draft', 70, "
        "'2025-02-01', '', NULL),"
        " (3, '', 'draft', NULL, '2025-02-02', '', NULL);"
        "INSERT INTO invoice_items(invoice_id, pos, product_id, name, qty, price, vat_rate) VALUES"
        " (1, 0, 1, 'a', 1, 5, 22), (2, 0, 1, 'a', 3, 200, 22), (2, 1, 1, 'b', 1, 50, 22);");

    auto grns = db::read_grn_list_rows(conn, grn_list_sql, {500});
    ASSERT_TRUE(grns) << grns.error();
    // G-1 totals: value 1000 + 300 = 1300, and gross 610*2 + 366*1 = 1586. Notes with no lines get
    // 0 from COALESCE.
    EXPECT_EQ(*grns, (std::vector<db::GrnListEntry>{
                         {3, "G-3", "2025-02-01", "C", "", "draft", 0, 0},
                         {2, "G-2", "2025-02-01", "B", "", "draft", 0, 0},
                         {1, "G-1", "2025-01-01", "A", "d1", "posted", 1300, 1586}}));
    // JSON keys follow the entry's field order, with the two sums named total_value and
    // total_gross.
    EXPECT_EQ(
        kestrova::json::to_json((*grns)[2]),
        R"({"id":1,"number":"G-1","date":"2025-01-01","supplier_name":"A","delivery_note":"d1","status":"posted",)"
        R"("total_value":1300,"total_gross":1586})");

    auto wos = db::read_writeoff_list_rows(conn, writeoff_list_sql, {500});
    ASSERT_TRUE(wos) << wos.error();
    EXPECT_EQ(*wos, (std::vector<db::WriteoffListEntry>{
                        {1, "W-1", "2025-01-01", "other", "n", "draft", 0, 0, 0}}));

    auto invs = db::read_invoice_list_rows(conn, invoice_list_sql, {500});
    ASSERT_TRUE(invs) << invs.error();
    ASSERT_EQ(invs->size(), 3u);
    // Invoice 3 has no customer and no lines, so its name is '' and its total 0. With no sale,
    // sale_id and fiscal_status are nullopt.
    EXPECT_EQ((*invs)[0], (db::InvoiceListEntry{3, "", "draft", "2025-02-02", "", "",
                                                "Bank Transfer", 0, std::nullopt, std::nullopt}));
    // Customer 70's company is '', so NULLIF drops it and the name 'Person' is used.
    EXPECT_EQ((*invs)[1], (db::InvoiceListEntry{2, "", "draft", "2025-02-01", "", "Person",
                                                "Bank Transfer", 650, std::nullopt, std::nullopt}));
    // An issued invoice shows its sale's total, not the sum of its lines.
    EXPECT_EQ((*invs)[2],
              (db::InvoiceListEntry{1, "2025-0001", "issued", "2025-01-05", "2025-01-20", "Firm",
                                    "Bank Transfer", 999, 9, "ok"}));
    // Empty optional fields are written as JSON null.
    EXPECT_EQ(
        kestrova::json::to_json((*invs)[1]),
        R"({"id":2,"number":"","status":"draft","issue_date":"2025-02-01","due_date":"","customer_name":"Person",)"
        R"("payment_method":"Bank Transfer","total":650,"sale_id":null,"fiscal_status":null})");

    // One bad row fails the whole list.
    exec("UPDATE grn SET number = x'00' WHERE id = 2");
    // Row 2 lies inside the LIMIT 500 window, so its blob number is read and rejects the whole
    // list.
    EXPECT_FALSE(db::read_grn_list_rows(conn, grn_list_sql, {500}));
}

}  // namespace
