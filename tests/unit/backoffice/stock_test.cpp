// The stock state and the stock recalculation through the dispatcher on a real database file:
// which documents count for a day (drafts, later documents, sales around midnight, product-less
// lines of old notes), which products get a row, the day's text, and a recalculation that
// writes all or nothing.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backoffice/stock.h"
#include "core/refresh.h"
#include "db/rows.h"
#include "models/dates.h"
#include "support.h"

using namespace kestrova;

namespace {

const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The day the fixture is read on, with documents before, on and after it.
constexpr const char* kDay = "2026-03-10";

// 1 apple, 2 Banana, 5 Elder and 6 Fig are active; 3 cherry and 4 Date are deleted.
struct Shop : test::Backend {
    Shop() {
        exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, active, unit, purchase_price) "
            "VALUES (1, 'apple', 'A-1', 200, 7, 1, 'kg', 100),"
            "(2, 'Banana', 'B-1', 100, 0, 1, 'kos', 50),"
            "(3, 'cherry', NULL, 100, 5, 0, 'kos', 10),"
            "(4, 'Date', NULL, 100, 0, 0, 'kos', 30),"
            "(5, 'Elder', 'E-1', 100, 0, 1, 'l', 20),"
            "(6, 'Fig', 'F-1', 100, 3, 1, 'kos', 0);"
            // Posted before the day: a line with its product, and two lines of an old note
            // without one: code B-1 with Elder's name (counts for both), an empty code with
            // apple's name (by name only).
            "INSERT INTO grn(id, number, date, status) VALUES (1, 'G1', '2026-03-01', 'posted'),"
            "(2, 'G2', '2026-03-01', 'draft'), (3, 'G3', '2026-03-11', 'posted');"
            "INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, "
            "vat_rate, sale_net, sale_gross) VALUES (1, 0, 1, 'A-1', 'apple', 10, 0, 0, 0, 0, 0),"
            "(1, 1, NULL, 'B-1', 'Elder', 4, 0, 0, 0, 0, 0),"
            "(1, 2, NULL, '', 'apple', 2, 0, 0, 0, 0, 0),"
            "(2, 0, 1, 'A-1', 'apple', 100, 0, 0, 0, 0, 0),"
            "(3, 0, 1, 'A-1', 'apple', 1000, 0, 0, 0, 0, 0);"
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, change_due, payment_method, created_at) VALUES "
            "(1, 'R1', '', 0, 0, 0, 0, 0, 0, 'Cash', '2026-03-10 23:59:59'),"
            "(2, 'R2', '', 0, 0, 0, 0, 0, 0, 'Card / POS', '2026-03-11 00:00:01'),"
            "(3, 'R3', '', 0, 0, 0, 0, 0, 0, 'Bank Transfer', '2026-03-05 10:00:00');"
            "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal) VALUES "
            "(1, 1, 'apple', 0, 3, 0), (2, 1, 'apple', 0, 50, 0), (3, 4, 'Date', 0, 2, 0),"
            "(3, 2, 'Banana', 0, 9, 0);"
            "INSERT INTO writeoff(id, number, date, status) VALUES (1, 'W1', '2026-03-09', "
            "'posted'), (2, 'W2', '2026-03-09', 'draft'), (3, 'W3', '2026-03-12', 'posted');"
            "INSERT INTO writeoff_items(writeoff_id, pos, product_id, name, qty) VALUES "
            "(1, 0, 1, 'apple', 1), (2, 0, 1, 'apple', 20), (3, 0, 1, 'apple', 30),"
            "(1, 1, 77, 'gone', 5);");
        shell->take();
    }

    std::int64_t i64(const std::string& sql) {
        auto v = db::query_value<std::int64_t>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        return v ? *v : -1;
    }

    StockReport report(const std::string& args) {
        auto a = call("report_stock", args);
        EXPECT_TRUE(a && a->ok) << args << ": " << (a ? a->text : "");
        auto r = json::from_json_text<StockReport>(a ? a->text : "");
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : StockReport{};
    }

    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (auto& e : shell->take()) out.push_back(e.name + " " + e.payload);
        return out;
    }
};

using Row = StockReportRow;

}  // namespace

TEST(StockState, CountsTheDocumentsOfTheDay) {
    Shop s;
    auto a = s.call("report_stock", std::string("{\"date\":\"") + kDay + "\"}");
    ASSERT_TRUE(a && a->ok) << a->text;
    const StockReport r = *json::from_json_text<StockReport>(a->text);
    EXPECT_EQ(r.date, kDay);
    EXPECT_FALSE(r.is_today);
    const std::vector<Row> expected = {
        // The product-less line with apple's name and the 23:59 sale count; the draft note,
        // the note and write-off after the day, the draft write-off and the sale after
        // midnight do not.
        {1, "A-1", "apple", "kg", 12, 3, 1, 8, 7, 100, 800},
        // Sold more than received: negative balance and value.
        {2, "B-1", "Banana", "kos", 4, 9, 0, -5, 0, 50, -250},
        // Deleted, but sold: it has a row.
        {4, "", "Date", "kos", 0, 2, 0, -2, 0, 30, -60},
        // The product-less line with code B-1 and Elder's name counted for both.
        {5, "E-1", "Elder", "l", 4, 0, 0, 4, 0, 20, 80},
        // Active without movements: a row of zeros. The deleted cherry has none.
        {6, "F-1", "Fig", "kos", 0, 0, 0, 0, 3, 0, 0},
    };
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(r.total_received, 20);
    EXPECT_EQ(r.total_sold, 14);
    EXPECT_EQ(r.total_written_off, 1);
    EXPECT_EQ(r.total_value, 800 - 250 - 60 + 80);
    // Keys in the page's order; no refresh, no message.
    EXPECT_TRUE(a->text.starts_with(
        "{\"date\":\"2026-03-10\",\"is_today\":false,\"rows\":[{\"product_id\":1,\"code\":\"A-1\","
        "\"name\":\"apple\",\"unit\":\"kg\",\"received\":12,\"sold\":3,\"written_off\":1,"
        "\"balance\":8,\"current\":7,\"purchase_price\":100,\"value\":800},"))
        << a->text;
    EXPECT_TRUE(a->text.ends_with(
        "],\"total_received\":20,\"total_sold\":14,\"total_written_off\":1,\"total_value\":570}"));
    EXPECT_TRUE(s.events().empty());

    // The next day takes in the sale after midnight and the later note.
    const StockReport next = s.report("{\"date\":\"2026-03-11\"}");
    EXPECT_EQ(next.rows[0].received, 1012);
    EXPECT_EQ(next.rows[0].sold, 53);
    EXPECT_EQ(next.rows[0].written_off, 1);
    // Before every document: only the active products, all zero, `current` as stored now.
    const StockReport before = s.report("{\"date\":\"2020-01-01\"}");
    ASSERT_EQ(before.rows.size(), 4u);
    EXPECT_EQ(before.rows[0], (Row{1, "A-1", "apple", "kg", 0, 0, 0, 0, 7, 100, 0}));
    EXPECT_EQ(before.rows[3].product_id, 6);
}

TEST(StockState, TheDaysText) {
    Shop s;
    const std::string today = local_today_text();
    for (const char* args : {"{\"date\":null}", "{}", "{\"date\":\"\"}", "{\"date\":\"   \"}"}) {
        const StockReport r = s.report(args);
        EXPECT_EQ(r.date, today) << args;
        EXPECT_TRUE(r.is_today) << args;
    }
    EXPECT_TRUE(s.report("{\"date\":\"" + today + "\"}").is_today);
    const StockReport trimmed = s.report("{\"date\":\"  2026-03-10 \"}");
    EXPECT_EQ(trimmed.date, "2026-03-10");
    EXPECT_EQ(trimmed.rows[0].sold, 3);

    // Only the strict form: a one-digit month or day, another order, no such day.
    for (const char* day : {"2026-3-10", "2026-03-1", "01.03.2025", "2026-02-30", "2026-03-10x"}) {
        auto a = s.call("report_stock", std::string("{\"date\":\"") + day + "\"}");
        EXPECT_FALSE(a->ok) << day;
        EXPECT_EQ(a->text, "Date must be in the format YYYY-MM-DD") << day;
    }
    set_ui_language("sl");
    EXPECT_EQ(s.call("report_stock", "{\"date\":\"1.3.2025\"}")->text,
              "Datum mora biti v obliki LLLL-MM-DD");
    set_ui_language("en");
    EXPECT_TRUE(s.events().empty());
}

TEST(StockState, OrderSumsAndStorageErrors) {
    Shop s;
    // Names without regard to ASCII case; sums beyond 64 bits stop at the limit.
    s.exec(
        "INSERT INTO products(id, name, barcode, price, stock, active) VALUES "
        "(7, 'aardvark', 'AA', 1, 0, 1), (8, 'BANANA split', 'BS', 1, 0, 1);"
        "INSERT INTO grn_items(grn_id, pos, product_id, name, qty, value, margin_pct, vat_rate, "
        "sale_net, sale_gross) VALUES (1, 5, 7, 'x', 9223372036854775807, 0, 0, 0, 0, 0),"
        "(1, 6, 7, 'x', 9, 0, 0, 0, 0, 0);"
        "UPDATE products SET purchase_price = 3 WHERE id = 7;");
    const StockReport r = s.report(std::string("{\"date\":\"") + kDay + "\"}");
    std::vector<std::int64_t> ids;
    for (const Row& row : r.rows) ids.push_back(row.product_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 1, 2, 8, 4, 5, 6}));
    EXPECT_EQ(r.rows[0].received, kMax);
    EXPECT_EQ(r.rows[0].value, kMax);
    EXPECT_EQ(r.total_received, kMax);
    EXPECT_EQ(r.total_value, kMax);

    // A storage failure is the answer, through the translation table (where it is not).
    s.exec("DROP TABLE writeoff_items");
    auto a = s.call("report_stock", "{\"date\":null}");
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "no such table: writeoff_items");
}

TEST(StockRecalculate, WritesTodaysBalanceOrNothing) {
    Shop s;
    const auto stocks = [&] {
        std::vector<std::int64_t> out;
        for (int id = 1; id <= 6; ++id)
            out.push_back(s.i64("SELECT stock FROM products WHERE id = " + std::to_string(id)));
        return out;
    };
    // apple 1012 − 53 − 31 = 928, Banana −5, Date −2 (deleted but moved), Elder 4, Fig 0
    // (active, no movements); the deleted cherry without movements keeps 5.
    const std::vector<std::int64_t> balances = {928, -5, 5, -2, 4, 0};

    // A trigger failing one update rolls back the ones before it.
    s.exec(
        "CREATE TRIGGER no_elder BEFORE UPDATE ON products WHEN NEW.id = 5 BEGIN SELECT "
        "RAISE(ABORT, 'elder is locked'); END");
    auto a = s.call("stock_recalculate");
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "elder is locked");
    EXPECT_EQ(stocks(), (std::vector<std::int64_t>{7, 0, 5, 0, 0, 3}));
    EXPECT_TRUE(s.events().empty());
    set_ui_language("sl");
    EXPECT_EQ(s.call("stock_recalculate")->text, "elder is locked");  // never translated
    set_ui_language("en");
    s.exec("DROP TRIGGER no_elder");

    a = s.call("stock_recalculate");
    ASSERT_TRUE(a->ok) << a->text;
    EXPECT_EQ(a->text, "5");
    EXPECT_EQ(stocks(), balances);
    EXPECT_EQ(s.events(), (std::vector<std::string>{
                              "toast {\"ok\":true,\"msg\":\"Stock recalculated: 5 products "
                              "changed\"}",
                              "pos-changed {\"seq\":1}"}));

    // All equal: 0, and the message says so.
    EXPECT_EQ(s.call("stock_recalculate")->text, "0");
    EXPECT_EQ(s.events(), (std::vector<std::string>{
                              "toast {\"ok\":true,\"msg\":\"Stock recalculated: 0 products "
                              "changed\"}",
                              "pos-changed {\"seq\":2}"}));

    // A direct correction is put back; the report showed it as `current` meanwhile.
    s.exec("UPDATE products SET stock = 999 WHERE id = 1");
    EXPECT_EQ(s.report("{\"date\":null}").rows[0].current, 999);
    EXPECT_EQ(s.call("stock_recalculate")->text, "1");
    EXPECT_EQ(stocks(), balances);
}

namespace {

// The stock state computed here with the plain grouped queries as first written down, for
// comparing with stock_state's own forms of them.
StockReport plain_stock_state(db::Connection& c, const std::string& day, bool is_today) {
    const char* queries[] = {
        "SELECT i.product_id, SUM(i.qty) FROM grn_items i JOIN grn g ON g.id = i.grn_id WHERE "
        "g.status = 'posted' AND g.date <= ?1 AND i.product_id IS NOT NULL GROUP BY i.product_id",
        "SELECT p.id, SUM(i.qty) FROM grn_items i JOIN grn g ON g.id = i.grn_id JOIN products p "
        "ON (i.code <> '' AND p.barcode = i.code) OR (p.name = i.name) WHERE g.status = "
        "'posted' AND g.date <= ?1 AND i.product_id IS NULL GROUP BY p.id",
        "SELECT si.product_id, SUM(si.qty) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
        "WHERE substr(s.created_at, 1, 10) <= ?1 GROUP BY si.product_id",
        "SELECT i.product_id, SUM(i.qty) FROM writeoff_items i JOIN writeoff w ON w.id = "
        "i.writeoff_id WHERE w.status = 'posted' AND w.date <= ?1 GROUP BY i.product_id",
    };
    std::map<std::int64_t, std::array<std::int64_t, 3>> sums;
    const int into[] = {0, 0, 1, 2};
    for (int q = 0; q < 4; ++q) {
        auto rows = db::read_stock_movement_rows(c, queries[q], {day});
        EXPECT_TRUE(rows) << (rows ? "" : rows.error());
        for (const auto& r : *rows) sums[r.product_id][into[q]] += r.qty;
    }
    auto products = db::read_stock_product_rows(
        c,
        "SELECT id, name, COALESCE(barcode, ''), COALESCE(unit, 'kos'), stock, "
        "COALESCE(purchase_price, 0), active FROM products ORDER BY name COLLATE NOCASE",
        {});
    EXPECT_TRUE(products);
    StockReport r{day, is_today, {}, 0, 0, 0, 0};
    for (const auto& p : *products) {
        const auto s = sums.count(p.id) ? sums[p.id] : std::array<std::int64_t, 3>{0, 0, 0};
        if (!p.active && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
        const std::int64_t balance = s[0] - s[1] - s[2];
        r.rows.push_back({p.id, p.barcode, p.name, p.unit, s[0], s[1], s[2], balance, p.stock,
                          p.purchase_price, p.purchase_price * balance});
        r.total_received += s[0];
        r.total_sold += s[1];
        r.total_written_off += s[2];
        r.total_value += p.purchase_price * balance;
    }
    return r;
}

}  // namespace

// Random shops with old product-less note lines, shared names and codes, drafts and documents
// on every side of the day: stock_state agrees with the plain queries row for row.
TEST(StockState, AgreesWithThePlainQueriesOnRandomShops) {
    std::mt19937 rng(20261214);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> days = {"2026-01-01", "2026-01-02", "2026-01-03", "2026-01-04"};
    test::Backend b;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string sql =
            "DELETE FROM sales; DELETE FROM grn; DELETE FROM writeoff; DELETE FROM products;";
        const int products = 3 + pick(12);
        for (int p = 1; p <= products; ++p) {
            // Few names and codes, so that product-less lines match one, two or no products.
            const std::string name = std::string(1, "aAbBc"[pick(5)]) + std::to_string(pick(3));
            const std::string code = pick(3) == 0 ? "NULL" : "'K" + std::to_string(p) + "'";
            sql +=
                "INSERT INTO products(id, name, barcode, price, stock, active, purchase_price) "
                "VALUES (" +
                std::to_string(p) + ", '" + name + "', " + code + ", 1, " +
                std::to_string(pick(9) - 4) + ", " + std::to_string(pick(3) ? 1 : 0) + ", " +
                std::to_string(pick(500)) + ");";
        }
        for (int d = 1; d <= 6; ++d) {
            const std::string status = pick(3) ? "'posted'" : "'draft'";
            const std::string date = "'" + days[pick(4)] + "'";
            sql += "INSERT INTO grn(id, number, date, status) VALUES (" + std::to_string(d) +
                   ", 'G', " + date + ", " + status + ");";
            sql += "INSERT INTO writeoff(id, number, date, status) VALUES (" + std::to_string(d) +
                   ", 'W', " + date + ", " + status + ");";
            sql +=
                "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, "
                "total, paid, change_due, payment_method, created_at) VALUES (" +
                std::to_string(d) + ", 'R" + std::to_string(d) +
                "', '', 0, 0, 0, 0, 0, 0, "
                "'Cash', '" +
                days[pick(4)] + (pick(2) ? " 23:59:59" : " 00:00:00") + "');";
            for (int l = 0; l < 4; ++l) {
                const std::string product = std::to_string(1 + pick(products + 2));
                const std::string qty = std::to_string(1 + pick(20));
                const std::string code =
                    pick(3) == 0 ? "''" : "'K" + std::to_string(1 + pick(products + 1)) + "'";
                const std::string name = std::string(1, "aAbBc"[pick(5)]) + std::to_string(pick(3));
                sql +=
                    "INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, "
                    "margin_pct, vat_rate, sale_net, sale_gross) VALUES (" +
                    std::to_string(d) + ", " + std::to_string(l) + ", " +
                    (pick(2) ? "NULL" : product) + ", " + code + ", '" + name + "', " + qty +
                    ", 0, 0, 0, 0, 0);";
                sql +=
                    "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal) "
                    "VALUES (" +
                    std::to_string(d) + ", " + product + ", 'x', 0, " + qty + ", 0);";
                sql +=
                    "INSERT INTO writeoff_items(writeoff_id, pos, product_id, name, qty) "
                    "VALUES (" +
                    std::to_string(d) + ", " + std::to_string(l) + ", " + product + ", 'x', " +
                    qty + ");";
            }
        }
        b.exec("BEGIN;" + sql + "COMMIT;");
        for (const std::string& day : days) {
            auto got = stock_state(b.core().db, day);
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, plain_stock_state(b.core().db, day, false)) << day;
        }
    }
}
