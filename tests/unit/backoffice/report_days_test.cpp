// Sales made at the till on several days, then reported. The process runs under libfaketime
// (see CMakeLists.txt): the clock is whatever the file named by FAKETIME_TIMESTAMP_FILE says,
// read again at every call, so checkout stores each sale on the day the test sets.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backoffice/reports.h"
#include "db/rows.h"
#include "json/record.h"
#include "models/dates.h"
#include "platform/opener.h"
#include "support.h"
#include "support/json_literal.h"

using namespace kestrova;

namespace {

// Points libfaketime at a new local time by rewriting its timestamp file with an "@" absolute
// time. It then checks that the app's own idea of today starts with the same ten characters, so a
// sale stored afterwards carries that date. A failed ASSERT here returns only from this helper,
// not from the test.
void set_clock(const std::string& local_time) {
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    ASSERT_NE(file, nullptr) << "run through ctest: the clock is libfaketime's";
    std::ofstream(file, std::ios::trunc) << "@" << local_time << "\n";
    ASSERT_EQ(local_today_text(), local_time.substr(0, 10));
}

// Builds the same report the slow way, for comparison. It takes the ids of sales whose first ten
// characters of created_at lie between from and to as text, then loads each sale and feeds it to
// the builder in id order; the first error ends it. The period is used as given, so the caller
// passes from no later than to.
Result<SalesReport> one_sale_at_a_time(db::Connection& c, const std::string& from,
                                       const std::string& to) {
    auto ids = db::read_sale_id_rows(
        c, "SELECT id FROM sales WHERE substr(created_at, 1, 10) BETWEEN ?1 AND ?2 ORDER BY id",
        {from, to});
    if (!ids) return fail(ids.error());
    SalesReportBuilder builder(from, to);
    for (std::int64_t id : *ids) {
        auto sale = db::load_sale(c, id);
        if (!sale) return fail(sale.error());
        builder.add(*sale);
    }
    return std::move(builder).finish();
}

}  // namespace

TEST(ReportDays, SalesCompletedOnSeveralDays) {
    ::unsetenv("LD_PRELOAD");  // the clock stays ours; nothing started from here inherits it
    // The opener is replaced by one that always succeeds, and the empty opener at the end of the
    // test puts it back.
    platform::set_opener([](const std::string&) -> Result<void> { return {}; });
    test::Backend b;
    b.exec(
        "DELETE FROM products;"
        "INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id, active) "
        "VALUES (1, 'Coffee', '111', 250, 100, 5, 1, 1), (2, 'Bread', '222', 1095, 100, 5, 2, 1);");
    reload_lookup_lists(b.core());
    // Shelf prices are gross, so the card sale's 10 % comes off 2 × 10.95 = 21.90, leaving 19.71,
    // and the first day totals 15.95 + 19.71 = 35.66.
    b.core().settings.prices_include_vat = true;

    // Each sale sets the clock first, so its created_at is that moment. Products are added one
    // call per unit, so {1, 1, 2} is two coffees and one bread.
    auto sell = [&](const std::string& when, std::vector<int> products, const char* method,
                    const char* discount = nullptr) {
        set_clock(when);
        for (int p : products) b.ok("cart_add", "{\"product_id\":" + std::to_string(p) + "}");
        if (discount)
            b.ok("set_discount", std::string(R"({"text":")") + discount + R"(","pct":true})");
        b.ok("complete_sale", std::string(R"({"method":")") + method +
                                  R"(","tendered":"","output":"pdf","email":null})");
    };
    sell("2024-05-01 09:15:00", {1, 1, 2}, "Cash");
    sell("2024-05-01 18:40:00", {2, 2}, "Card / POS", "10");
    // The sales after this save carry Ana's name; the two before it have none and are listed under
    // the en dash.
    b.ok("seller_save",
         R"({"seller":{"id":0,"first_name":"Ana","last_name":"Novak","tax_number":null}})");
    sell("2024-05-02 12:00:00", {1}, "Cash");
    // Thirty seconds before midnight and ten seconds after it: the first sale belongs to
    // 2024-05-03, the second to 2024-05-04, which lies outside the report below.
    sell("2024-05-03 23:59:30", {2}, "Card / POS");
    sell("2024-05-04 00:00:10", {1}, "Cash");

    auto days = db::query_rows(b.core().db, "SELECT created_at FROM sales ORDER BY id", {},
                               [](const db::Row& r) { return r.get<std::string>(0); });
    ASSERT_TRUE(days);
    EXPECT_EQ(*days, (std::vector<std::string>{"2024-05-01 09:15:00", "2024-05-01 18:40:00",
                                               "2024-05-02 12:00:00", "2024-05-03 23:59:30",
                                               "2024-05-04 00:00:10"}));

    // The report is asked for a week later, with from and to swapped; the reply gives them in
    // order.
    set_clock("2024-05-10 08:00:00");
    const json::Json r = b.ok("report_sales", R"({"from":"2024-05-03","to":"2024-05-01"})");
    EXPECT_EQ(r["from"], "2024-05-01");
    EXPECT_EQ(r["to"], "2024-05-03");
    EXPECT_EQ(r["count"], 4);
    // Reference sums read straight from the table. A created_at below '2024-05-04' as text keeps
    // exactly the first four sales, the 23:59:30 one included.
    auto sum = [&](const char* column) {
        return *db::query_value<std::int64_t>(
            b.core().db,
            std::string("SELECT SUM(") + column + ") FROM sales WHERE created_at < '2024-05-04'");
    };
    EXPECT_EQ(r["subtotal"], sum("subtotal"));
    EXPECT_EQ(r["discount"], sum("discount"));
    EXPECT_EQ(r["vat"], sum("vat"));
    EXPECT_EQ(r["total"], sum("total"));
    EXPECT_EQ(r["net"], sum("total - vat"));
    // 2 × 2.50 + 10.95 cash; 2 × 10.95 less 10 % by card; then Ana at the till: 2.50 cash and
    // 10.95 by card.
    EXPECT_EQ(r["days"], test::J(R"([{"label":"2024-05-01","count":2,"total":3566},
                                     {"label":"2024-05-02","count":1,"total":250},
                                     {"label":"2024-05-03","count":1,"total":1095}])"));
    // Card 19.71 + 10.95 = 30.66 and cash 15.95 + 2.50 = 18.45; the counts are equal, and card
    // comes first on its higher total.
    EXPECT_EQ(r["payments"], test::J(R"([{"label":"Card / POS","count":2,"total":3066},
                                         {"label":"Cash","count":2,"total":1845}])"));
    EXPECT_EQ(r["sellers"], test::J(R"([{"label":"–","count":2,"total":3566},
                                        {"label":"Ana Novak","count":2,"total":1345}])"));
    // Products before the card sale's discount: 4 breads at 10.95, 3 coffees at 2.50.
    EXPECT_EQ(r["products"], test::J(R"([{"name":"Bread","qty":4,"total":4380},
                                         {"name":"Coffee","qty":3,"total":750}])"));
    EXPECT_EQ(r["fiscal_ok"], 0);
    EXPECT_EQ(r["fiscal_pending"], 0);
    // The recap of every sale matched its stored VAT: no "other" bucket.
    for (const auto& v : r["vat_lines"]) EXPECT_GT(v["rate"].get<double>(), 0.0);

    // The builder, fed one sale at a time, must give the same JSON as the dispatcher's reply,
    // compared after a round trip through text.
    auto plain = one_sale_at_a_time(b.core().db, "2024-05-01", "2024-05-03");
    ASSERT_TRUE(plain);
    EXPECT_EQ(r, *json::parse(json::to_json(*plain)));
    // One day on each side of midnight: 2024-05-02 holds one sale, and the 00:00:10 sale counts
    // for 2024-05-04 alone.
    EXPECT_EQ(b.ok("report_sales", R"({"from":"2024-05-02","to":"2024-05-02"})")["count"], 1);
    EXPECT_EQ(b.ok("report_sales", R"({"from":"2024-05-04","to":"2024-05-04"})")["count"], 1);
    platform::set_opener({});
}
