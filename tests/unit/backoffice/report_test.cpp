// The sales report through the dispatcher on a real database file: the period rules, the
// VAT buckets, tallies, products and fiscal counts on sales written row by row, and the
// period read in range queries compared with reading one sale at a time.
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backoffice/reports.h"
#include "db/rows.h"
#include "db/sales.h"
#include "json/record.h"
#include "support.h"
#include "support/json_literal.h"

using namespace kestrova;
using test::J;

namespace {

// One sale line. The rate is the stored VAT percentage, and product_id defaults to 1, so lines
// differ only by name unless it is set.
struct Item {
    std::string name;
    std::int64_t price = 0;
    std::int64_t qty = 1;
    double rate = 22.0;
    std::int64_t product_id = 1;
};

// One stored sale as the odd cases need it; totals are given, not computed.
struct SaleRow {
    SaleRow() = default;
    SaleRow(std::int64_t id, std::string created_at, std::int64_t total, std::int64_t vat,
            std::vector<Item> items, std::string method = "Cash",
            std::optional<std::string> seller = std::nullopt,
            std::optional<std::string> fiscal = std::nullopt, std::int64_t discount = 0,
            bool prices_incl = true, std::optional<std::string> invoice_no = std::nullopt)
        : id(id),
          created_at(std::move(created_at)),
          total(total),
          vat(vat),
          items(std::move(items)),
          method(std::move(method)),
          seller(std::move(seller)),
          fiscal(std::move(fiscal)),
          discount(discount),
          prices_incl(prices_incl),
          invoice_no(std::move(invoice_no)) {}

    std::int64_t id = 0;
    std::string created_at;
    std::int64_t total = 0;
    std::int64_t vat = 0;
    std::vector<Item> items;
    std::string method = "Cash";
    std::optional<std::string> seller;
    std::optional<std::string> fiscal;
    std::int64_t discount = 0;
    bool prices_incl = true;
    std::optional<std::string> invoice_no;  // "R-{id}" when not given
    std::optional<std::int64_t> subtotal;   // total + discount when not given
};

// Backend that writes sales straight into the tables, bypassing checkout, so stored totals and VAT
// can disagree with the lines on purpose.
struct Shop : test::Backend {
    void add(const SaleRow& s) {
        auto r = db::execute(
            core().db,
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, "
            "change_due, payment_method, created_at, prices_incl, seller_name, fiscal_status) "
            "VALUES (?1, ?2, 'Walk-in Customer', ?3, ?4, ?5, ?6, ?6, 0, ?7, ?8, ?9, ?10, ?11)",
            {s.id, s.invoice_no.value_or("R-" + std::to_string(s.id)),
             s.subtotal.value_or(s.total + s.discount), s.discount, s.vat, s.total, s.method,
             s.created_at, s.prices_incl ? 1 : 0, s.seller, s.fiscal});
        ASSERT_TRUE(r) << r.error();
        for (const Item& i : s.items) {
            // Each line's subtotal is computed in SQL as price × qty, so a quantity of 0 or -1
            // gives a zero or negative line.
            auto ri = db::execute(core().db,
                                  "INSERT INTO sale_items(sale_id, product_id, name, price, qty, "
                                  "subtotal, vat_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?4 * ?5, ?6)",
                                  {s.id, i.product_id, i.name, i.price, i.qty, i.rate});
            ASSERT_TRUE(ri) << ri.error();
        }
    }

    // Builds the request from the two dates as given, so swapped or malformed dates reach the
    // dispatcher unchanged.
    json::Json report(std::string_view from, std::string_view to) {
        return ok("report_sales",
                  "{\"from\":\"" + std::string(from) + "\",\"to\":\"" + std::string(to) + "\"}");
    }
};

// Every member of `expected` as in `reply`.
void expect_members(const json::Json& reply, const json::Json& expected, const std::string& what) {
    // Only the keys present in expected are compared, so a case lists just the members it is
    // about.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(reply[it.key()], it.value()) << what << ": " << it.key();
}

// The report as the plain reading does it: the ids of the period, then each sale on its own.
Result<SalesReport> one_sale_at_a_time(db::Connection& c, std::string_view from,
                                       std::string_view to) {
    // The period goes through sales_report_period first, so validation and putting a reversed
    // period in order match the real report. The ids are then those whose first ten characters of
    // created_at lie in the period.
    auto period = sales_report_period(from, to);
    if (!period) return fail(period.error());
    auto ids = db::read_sale_id_rows(
        c, "SELECT id FROM sales WHERE substr(created_at, 1, 10) BETWEEN ?1 AND ?2 ORDER BY id",
        {period->first, period->second});
    if (!ids) return fail(ids.error());
    SalesReportBuilder builder(period->first, period->second);
    for (std::int64_t id : *ids) {
        auto sale = db::load_sale(c, id);
        if (!sale) return fail(sale.error());
        builder.add(*sale);
    }
    return std::move(builder).finish();
}

// Largest int64, used to push the sums past the limit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST(ReportSales, EdgeCases) {
    // Each case lists stored sales, the requested period and the members it checks. Take the wine
    // at 99.76 gross and 22 %: the recap is 9976 / 1.22 ≈ 8177.05 base and 1799 VAT, not the
    // stored 1800. That sale therefore goes to rate -1 with base 9976 − 1800 = 8176, listed after
    // the matching 9.5 % bread (base 1000, VAT 95).
    struct Case {
        const char* what;
        std::vector<SaleRow> sales;
        const char* from;
        const char* to;
        const char* expected;  // the members that matter
    };
    // Cheese at 3 × 10.00 less 3.00 leaves 2700, and its 22 % recap (≈ 2213.11 base, 487 VAT)
    // matches the stored VAT, so it stays under 22; the product still reports 3000, before the
    // discount. Rates 9.5 and 9.499 both give bucket 950 and show as 9.5. Two sales at kMax sum to
    // kMax, not a wrapped value.
    const std::vector<Case> cases = {
        {"swapped period, texts as typed",
         {{1, "2024-05-10 10:00:00", 1000, 180, {{"Tea", 1000, 1, 22.0}}}},
         "2024-05-31",
         "2024-05-01",
         R"({"from":"2024-05-01","to":"2024-05-31","count":1})"},
        {"empty period",
         {{1, "2024-04-30 23:59:59", 1000, 180, {{"Tea", 1000, 1, 22.0}}}},
         "2024-05-01",
         "2024-05-31",
         R"({"from":"2024-05-01","to":"2024-05-31","count":0,"subtotal":0,"discount":0,"net":0,
             "vat":0,"total":0,"vat_lines":[],"payments":[],"sellers":[],"days":[],
             "products":[],"first_invoice":"","last_invoice":"","fiscal_ok":0,
             "fiscal_pending":0,"fiscal_error":0})"},
        {"stored VAT 1800 against a recap of 1799 goes to -1, after the real rates",
         {{1, "2024-05-02 09:00:00", 9976, 1800, {{"Wine", 9976, 1, 22.0}}},
          {2, "2024-05-02 09:10:00", 1095, 95, {{"Bread", 1095, 1, 9.5}}}},
         "2024-05-02",
         "2024-05-02",
         R"({"count":2,"total":11071,"vat":1895,"net":9176,
             "vat_lines":[{"rate":9.5,"base":1000,"vat":95},{"rate":-1,"base":8176,"vat":1800}]})"},
        {"no lines: VAT 0 in no bucket, VAT 50 in -1",
         {{1, "2024-05-03 08:00:00", 700, 0, {}, "Cash", "Ana"},
          {2, "2024-05-03 08:30:00", 300, 50, {}, "Cash", "Ana"}},
         "2024-05-03",
         "2024-05-03",
         R"({"count":2,"total":1000,"vat_lines":[{"rate":-1,"base":250,"vat":50}],
             "payments":[{"label":"Cash","count":2,"total":1000}],
             "sellers":[{"label":"Ana","count":2,"total":1000}],"products":[]})"},
        {"9.5 % and a later 9.499 % share bucket 950 with rate 9.5",
         {{1, "2024-05-04 10:00:00", 1095, 95, {{"Bread", 1095, 1, 9.5}}},
          {2, "2024-05-04 11:00:00", 1095, 95, {{"Rolls", 1095, 1, 9.499}}}},
         "2024-05-04",
         "2024-05-04",
         R"({"vat_lines":[{"rate":9.5,"base":2000,"vat":190}]})"},
        {"no seller is the en dash; equal names are one entry",
         {{1, "2024-05-05 10:00:00", 100, 0, {}, "Cash", std::nullopt},
          {2, "2024-05-05 10:01:00", 200, 0, {}, "Cash", "Bor Kos"},
          {3, "2024-05-05 10:02:00", 300, 0, {}, "Cash", "Bor Kos"}},
         "2024-05-05",
         "2024-05-05",
         R"({"sellers":[{"label":"Bor Kos","count":2,"total":500},
                        {"label":"–","count":1,"total":100}]})"},
        {"products by name only; a renamed product is two",
         {{1,
           "2024-05-06 10:00:00",
           300,
           54,
           {{"Milk", 100, 1, 22.0, 1}, {"Milk", 100, 1, 22.0, 2}, {"Milk 1l", 100, 1, 22.0, 1}}}},
         "2024-05-06",
         "2024-05-06",
         R"({"products":[{"name":"Milk","qty":2,"total":200},{"name":"Milk 1l","qty":1,"total":100}]})"},
        {"payments: highest total first, equal totals in the order met",
         {{1, "2024-05-07 10:00:00", 300, 0, {}, "Card / POS"},
          {2, "2024-05-07 10:01:00", 300, 0, {}, "Cash"},
          {3, "2024-05-07 10:02:00", 500, 0, {}, "Bank Transfer"}},
         "2024-05-07",
         "2024-05-07",
         R"({"payments":[{"label":"Bank Transfer","count":1,"total":500},
                         {"label":"Card / POS","count":1,"total":300},
                         {"label":"Cash","count":1,"total":300}]})"},
        {"product totals before the sale discount",
         {{1,
           "2024-05-08 10:00:00",
           2700,
           487,
           {{"Cheese", 1000, 3, 22.0}},
           "Cash",
           std::nullopt,
           std::nullopt,
           300}},
         "2024-05-08",
         "2024-05-08",
         R"({"subtotal":3000,"discount":300,"total":2700,
             "products":[{"name":"Cheese","qty":3,"total":3000}],
             "vat_lines":[{"rate":22,"base":2213,"vat":487}]})"},
        {"fiscal states: ok, error, any other text pending, none nowhere",
         {{1, "2024-05-09 10:00:00", 1, 0, {}, "Cash", std::nullopt, "ok"},
          {2, "2024-05-09 10:00:01", 1, 0, {}, "Cash", std::nullopt, "error"},
          {3, "2024-05-09 10:00:02", 1, 0, {}, "Cash", std::nullopt, "pending"},
          {4, "2024-05-09 10:00:03", 1, 0, {}, "Cash", std::nullopt, "sending"},
          {5, "2024-05-09 10:00:04", 1, 0, {}, "Cash", std::nullopt, std::nullopt}},
         "2024-05-09",
         "2024-05-09",
         R"({"count":5,"fiscal_ok":1,"fiscal_error":1,"fiscal_pending":2})"},
        {"the day is the first ten characters, compared as text, also at the period's edges",
         {{1, "2024-05-31 23:59:59", 10, 0, {}},
          {2, "2024-06-01 00:00:00", 20, 0, {}},
          {3, "2024-05-31\xff", 40, 0, {}},
          {4, "2024-05-3:", 80, 0, {}},
          {5, "2024-05-1", 160, 0, {}},
          {6, "2024-04-30 23:59:59", 320, 0, {}},
          {7, "2024-05-01", 640, 0, {}},
          {8, "2024-05-32 10:00:00", 1280, 0, {}}},
         "2024-05-01",
         "2024-05-31",
         R"({"count":4,"total":850,
             "days":[{"label":"2024-05-31","count":2,"total":50},
                     {"label":"","count":1,"total":160},
                     {"label":"2024-05-01","count":1,"total":640}]})"},
        {"first receipt number is the first that is not empty",
         {{1, "2024-05-11 10:00:00", 1, 0, {}, "Cash", std::nullopt, std::nullopt, 0, true, ""},
          {2, "2024-05-11 10:00:01", 1, 0, {}, "Cash", std::nullopt, std::nullopt, 0, true, "B-7"},
          {3, "2024-05-11 10:00:02", 1, 0, {}, "Cash", std::nullopt, std::nullopt, 0, true, "A-9"}},
         "2024-05-11",
         "2024-05-11",
         R"({"first_invoice":"B-7","last_invoice":"A-9"})"},
        {"sums saturate at the 64-bit limits",
         {{1, "2024-05-12 10:00:00", kMax, 0, {{"Gold", kMax, 1, 0.0}}},
          {2, "2024-05-12 10:00:01", kMax, 0, {{"Gold", kMax, 2, 0.0}}}},
         "2024-05-12",
         "2024-05-12",
         R"({"total":9223372036854775807,"net":9223372036854775807,
             "payments":[{"label":"Cash","count":2,"total":9223372036854775807}],
             "products":[{"name":"Gold","qty":3,"total":9223372036854775807}]})"},
        {"products: highest total, then highest quantity, then by name",
         {{1,
           "2024-05-13 10:00:00",
           0,
           0,
           {{"b", 100, 1, 0.0}, {"a", 100, 1, 0.0}, {"c", 50, 2, 0.0}, {"d", 300, 1, 0.0}}}},
         "2024-05-13",
         "2024-05-13",
         R"({"products":[{"name":"d","qty":1,"total":300},{"name":"c","qty":2,"total":100},
                         {"name":"a","qty":1,"total":100},{"name":"b","qty":1,"total":100}]})"},
    };
    // A fresh Shop for each case, so no case sees another case's sales.
    for (const Case& c : cases) {
        Shop s;
        for (const SaleRow& r : c.sales) s.add(r);
        // In the day-edge case, the period 2024-05-01 to 2024-05-31 compared as text keeps ids 1,
        // 3, 5 and 7 (10 + 40 + 160 + 640 = 850). "2024-05-3:" sorts above "2024-05-31" because
        // ':' follows '1', and "2024-05-32" is above it too. "2024-05-1" lies between the bounds
        // but gets the empty day label.
        const json::Json reply = s.report(c.from, c.to);
        // Products sort d (300), then c (100, qty 2), then a and b (100, qty 1) by name. "sending"
        // counts as pending beside "pending"; a missing status counts in none of the three. The
        // empty receipt number is skipped for first_invoice, and last_invoice is the last sale's
        // A-9 although it sorts before B-7.
        expect_members(reply, J(c.expected), c.what);
        // The reply's members in their fixed order.
        std::vector<std::string> keys;
        for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
        // 18 members: from, to, count, five money sums, vat_lines, payments, sellers, days,
        // products, two invoice numbers and three fiscal counts.
        EXPECT_EQ(keys.size(), 18u) << c.what;
    }
}

TEST(ReportSales, DatesAndReplyText) {
    Shop s;
    // One sale on one day, sold by Ana with fiscal ok, so each list in the reply has a single
    // entry.
    s.add({1, "2024-05-03 10:00:00", 1220, 220, {{"Tea", 1220, 1, 22.0}}, "Cash", "Ana", "ok"});
    // One day is a valid period; the reply's member order is fixed.
    auto a = s.call("report_sales", R"({"from":"2024-05-03","to":"2024-05-03"})");
    ASSERT_TRUE(a && a->ok);
    // The exact reply text fixes member order and number formatting: the rate prints as 22.0,
    // money as whole numbers, and net is 1220 − 220 = 1000.
    EXPECT_EQ(
        a->text,
        R"({"from":"2024-05-03","to":"2024-05-03","count":1,"subtotal":1220,"discount":0,)"
        R"("net":1000,"vat":220,"total":1220,"vat_lines":[{"rate":22.0,"base":1000,"vat":220}],)"
        R"("payments":[{"label":"Cash","count":1,"total":1220}],)"
        R"("sellers":[{"label":"Ana","count":1,"total":1220}],)"
        R"("days":[{"label":"2024-05-03","count":1,"total":1220}],)"
        R"("products":[{"name":"Tea","qty":1,"total":1220}],"first_invoice":"R-1",)"
        R"("last_invoice":"R-1","fiscal_ok":1,"fiscal_pending":0,"fiscal_error":0})");

    // Rejected from values: a day past the month's end, an unpadded month, a leading space, the
    // dotted form and the empty string. The message is English while the language is 0.
    for (const char* bad : {"2024-02-30", "2024-5-03", " 2024-05-03", "03.05.2024", ""}) {
        a = s.call("report_sales", std::string(R"({"from":")") + bad + R"(","to":"2024-05-03"})");
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok) << bad;
        EXPECT_EQ(a->text, "Date must be in the format YYYY-MM-DD") << bad;
    }
    ui_language.store(1);
    // In the other language, a bad to value gives the translated message, which must differ from
    // the English one.
    a = s.call("report_sales", R"({"from":"2024-05-03","to":"2024-02-30"})");
    EXPECT_EQ(a->text, tr("Date must be in the format YYYY-MM-DD"));
    EXPECT_NE(a->text, "Date must be in the format YYYY-MM-DD");
    ui_language.store(0);
    // A missing argument is the frame's error; nothing reaches the page.
    a = s.call("report_sales", R"({"from":"2024-05-03"})");
    EXPECT_FALSE(a->ok);
    EXPECT_TRUE(s.shell->take().empty());
}

// Random shops, random periods: the range reading gives the same JSON as reading the period's
// sales one at a time, and the same error when a row cannot be read.
TEST(ReportSales, RangeReadingMatchesOneSaleAtATime) {
    // Fixed seed, so every run builds the same shops and periods; pick includes both ends.
    std::mt19937_64 rng(20240503);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    const std::vector<std::string> methods = {"Cash", "Card / POS", "Bank Transfer"};
    const std::vector<std::optional<std::string>> sellers = {std::nullopt, "Ana", "Bor", "Ana"};
    const std::vector<std::optional<std::string>> fiscal = {std::nullopt, "ok", "pending", "error"};
    const std::vector<double> rates = {22.0, 9.5, 9.499, 5.0, 0.0};
    const std::vector<std::string> odd_times = {"2024-05-1", "2024-05-10", "2024-05-10\xff",
                                                "2024-05-1:", "2024-05-09T23:59"};
    // Six shops of 50 to 400 sales each, every shop checked on its own.
    for (int shop = 0; shop < 6; ++shop) {
        Shop s;
        // All inserts for a shop go in one transaction.
        s.exec("BEGIN");
        const int n = static_cast<int>(pick(50, 400));
        for (int i = 1; i <= n; ++i) {
            SaleRow r;
            // For different i the values 3i − 1 and 3i never collide, so ids are unique while
            // leaving gaps.
            r.id = i * 3 - pick(0, 1);  // gaps, ids not in time order below
            const std::int64_t day = pick(1, 20);
            // About one sale in 31 gets an odd created_at; the rest fall on May 1 to 20 between
            // 10:00 and 19:00. Every value begins "2024-05-", and its first ten characters lie
            // between 2024-05-01 and 2024-05-31 as text.
            r.created_at = pick(0, 30) == 0 ? odd_times[pick(0, odd_times.size() - 1)]
                                            : "2024-05-" + std::string(day < 10 ? "0" : "") +
                                                  std::to_string(day) + " " +
                                                  std::to_string(10 + pick(0, 9)) + ":00:00";
            const int lines = static_cast<int>(pick(0, 4));
            std::int64_t sum = 0;
            for (int l = 0; l < lines; ++l) {
                // Quantity may be -1 or 0, and product ids are drawn apart from names, so one name
                // can come from several products.
                Item it{"P" + std::to_string(pick(1, 25)), pick(1, 5000), pick(-1, 6),
                        rates[pick(0, rates.size() - 1)], pick(1, 30)};
                sum += it.price * it.qty;
                r.items.push_back(it);
            }
            // About one sale in four gets a discount of up to 500. VAT is a tenth of the total,
            // except that about one sale in six gets a random value instead.
            r.discount = pick(0, 3) == 0 ? pick(0, 500) : 0;
            r.prices_incl = pick(0, 1) == 1;
            r.total = sum - r.discount;
            r.vat = pick(0, 5) == 0 ? pick(0, 900) : r.total / 10;
            r.method = methods[pick(0, methods.size() - 1)];
            r.seller = sellers[pick(0, sellers.size() - 1)];
            r.fiscal = fiscal[pick(0, fiscal.size() - 1)];
            s.add(r);
            if (pick(0, 9) == 0)
                s.exec("INSERT INTO invoices(number, issue_date, sale_id) VALUES ('I" +
                       std::to_string(r.id) + "', '2024-05-01', " + std::to_string(r.id) + ")");
        }
        s.exec("COMMIT");
        // A line whose sale id is a real number belongs to no sale.
        s.exec(
            "PRAGMA foreign_keys = OFF; INSERT INTO sale_items(sale_id, product_id, name, "
            "price, qty, subtotal) VALUES (4.5, 1, 'Stray', 1, 1, 1); PRAGMA foreign_keys = ON");
        // 25 random periods per shop, each end May 1 to 21 and often swapped; day 21 holds no
        // regular sale.
        for (int q = 0; q < 25; ++q) {
            auto day = [&] {
                const std::int64_t d = pick(1, 21);
                return "2024-05-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
            };
            const std::string from = day(), to = day();
            // sales_report is the range reading; its JSON text must equal that of the sale-by-sale
            // reading exactly.
            auto fast = sales_report(s.core().db, from, to);
            auto plain = one_sale_at_a_time(s.core().db, from, to);
            ASSERT_TRUE(fast && plain);
            EXPECT_EQ(json::to_json(*fast), json::to_json(*plain)) << from << " " << to;
        }
        // A line and an invoice that cannot be read: the first one met in sale order fails both.
        auto some_sale = [&](std::string_view where) {
            auto id = db::query_value<std::int64_t>(
                s.core().db, "SELECT id FROM sales WHERE created_at LIKE '2024-05-%' " +
                                 std::string(where) + " ORDER BY random() LIMIT 1");
            EXPECT_TRUE(id);
            return std::to_string(id.value_or(0));
        };
        // Every sale of the month falls inside the full-month period asked below, by the
        // created_at rule above. The bad invoice goes on a sale that has none yet.
        const std::string bad_line = some_sale("");
        const std::string bad_invoice =
            some_sale("AND id NOT IN (SELECT sale_id FROM invoices WHERE sale_id IS NOT NULL)");
        s.exec(
            "INSERT INTO invoices(number, issue_date, sale_id, note) VALUES ('Y', '2024-05-01', " +
            bad_invoice + ", x'00')");
        // This line's product_id is the text 'x', and the invoice above has an x'00' note:
        // together they are the two unreadable rows.
        s.exec("INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal) VALUES (" +
               bad_line + ", 'x', 'Bad', 1, 1, 1)");
        // Both readings must fail, with the same message.
        auto fast = sales_report(s.core().db, "2024-05-01", "2024-05-31");
        auto plain = one_sale_at_a_time(s.core().db, "2024-05-01", "2024-05-31");
        ASSERT_FALSE(fast);
        ASSERT_FALSE(plain);
        EXPECT_EQ(fast.error(), plain.error());
        // With the bad line gone, the invoice note is the only unreadable row left, and the
        // message names its note column.
        s.exec("DELETE FROM sale_items WHERE name = 'Bad'");
        fast = sales_report(s.core().db, "2024-05-01", "2024-05-31");
        plain = one_sale_at_a_time(s.core().db, "2024-05-01", "2024-05-31");
        ASSERT_FALSE(fast);
        EXPECT_EQ(fast.error(), plain.error());
        EXPECT_NE(fast.error().find("note"), std::string::npos) << fast.error();
    }
}
