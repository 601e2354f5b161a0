// report_sales through the dispatcher on a two-year shop: 50,000 sales of 3 lines a year
// (100,000 in all, over 2,000 products at 22 % and 9.5 %, a tenth with a discount, most with a
// seller and fiscal data) and 5,000 invoices linked to sales. The report of the year 2024 and of
// June 2024; beside them, the same reports read one sale at a time (load_sale per sale) as the
// plain reading does. Each call is timed on its own; the counters give p50 and p95 in ms.
//
//   report_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "backoffice/reports.h"
#include "command_shop.h"
#include "core/lookup_lists.h"
#include "core/money.h"
#include "db/drafts.h"
#include "db/rows.h"
#include "json/record.h"
#include "models/dates.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;

// Two years are filled, 100,000 sales in all.
constexpr int kSalesPerYear = 50'000;
constexpr int kInvoices = 5'000;

struct Shop : CommandShop {
    Shop() {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        must_ok(db::ensure_query_indexes(core.db));  // as start-up leaves the database
        core.settings = settings_default();
        // Wraps the whole fill in one explicit transaction, so 100,000 sales and 300,000 items are
        // written in a single commit.
        must(bool(db::execute_batch(core.db, "BEGIN")), "begin");
        fill(core.db);
        must(bool(db::execute_batch(core.db, "COMMIT")), "commit");
        reload_lookup_lists(core);
    }

    static void fill(db::Connection& c) {
        // A fixed seed means every run builds the same products and quantities.
        std::mt19937_64 rng(7);
        // Both bounds are inclusive.
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto sale = db::prepare(
            c,
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, "
            "change_due, payment_method, created_at, prices_incl, seller_name, discount_pct, "
            "fiscal_status, fiscal_premise, fiscal_device, fiscal_number, zoi, eor) VALUES "
            "(?1, ?2, 'Walk-in Customer', ?3, ?4, ?5, ?6, ?6, 0, ?7, ?8, 1, ?9, ?10, ?11, 'PP1', "
            "'BLAG1', ?1, 'zoi', ?12)");
        auto item = db::prepare(c,
                                "INSERT INTO sale_items(sale_id, product_id, name, price, qty, "
                                "subtotal, vat_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?4 * ?5, ?6)");
        must(sale && item, "prepare");
        const char* methods[] = {"Cash", "Card / POS", "Bank Transfer"};
        const char* sellers[] = {"Ana Novak", "Bor Kos", "Cene Bel"};
        const char* fiscal[] = {"ok", "ok", "ok", "pending", "error"};
        auto day0 = std::chrono::year{2023} / std::chrono::January / 1;
        const int total_sales = 2 * kSalesPerYear;
        for (int id = 1; id <= total_sales; ++id) {
            // Spreads the ids evenly over the 731 days from 2023-01-01. Id 1 falls on day 0; id
            // 50,001 gives 50,000 × 731 / 100,000 = 365, which is 2024-01-01; id 100,000 gives
            // 730, which is 2024-12-31. So 2024 holds exactly ids 50,001..100,000.
            const int day = static_cast<int>((static_cast<long long>(id - 1) * 731) / total_sales);
            // The hour runs 10..19 and the minute 10..59, so both always have two digits without
            // padding.
            const std::string when = format_ymd(add_days(day0, day)) + " " +
                                     std::to_string(10 + id % 10) + ":" +
                                     std::to_string(10 + id % 50) + ":00";
            std::vector<CartLine> lines;
            for (int l = 0; l < 3; ++l) {
                CartLine line;
                line.product_id = pick(1, 2000);
                line.name = "Product " + std::to_string(line.product_id);
                line.price = 100 + line.product_id % 900;
                line.qty = pick(1, 4);
                // Products whose id divides by 3 are at 9.5 %; all others are at 22 %.
                line.vat_rate = line.product_id % 3 == 0 ? 9.5 : 22.0;
                lines.push_back(line);
            }
            const bool discounted = id % 10 == 0;
            const CartTotals t =
                totals_of(lines, discounted ? std::optional<double>(5.0) : std::nullopt, 0, true);
            // Ids divisible by 5 carry no fiscal data. The rest take fiscal[1..4] (ok, ok,
            // pending, error), so fiscal[0] is never used.
            const bool has_fiscal = id % 5 != 0;
            const char* status = fiscal[id % 5];
            // The seller is NULL on every seventh sale, and the payment method cycles with id % 3.
            must(bool(sale->run({id, "PP1-BLAG1-" + std::to_string(id), t.subtotal, t.discount,
                                 t.vat, t.total, methods[id % 3], when,
                                 id % 7 == 0 ? db::Param(nullptr) : db::Param(sellers[id % 3]),
                                 discounted ? db::Param(5.0) : db::Param(nullptr),
                                 has_fiscal ? db::Param(status) : db::Param(nullptr),
                                 has_fiscal ? db::Param("eor") : db::Param(nullptr)})),
                 "sale");
            for (const CartLine& line : lines)
                must(bool(item->run(
                         {id, line.product_id, line.name, line.price, line.qty, line.vat_rate})),
                     "item");
        }
        for (int i = 1; i <= kInvoices; ++i) {
            // total_sales / kInvoices is 20, so the invoices link to sales 20, 40, … 100,000.
            const int sale_id = i * (total_sales / kInvoices);
            must(bool(db::execute(c,
                                  "INSERT INTO invoices(number, status, issue_date, sale_id) "
                                  "VALUES (?1, 'issued', '2024-01-01', ?2)",
                                  {"INV-" + std::to_string(i), sale_id})),
                 "invoice");
        }
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void report_sales(benchmark::State& state, const char* from, const char* to) {
    bench::timed_command(state, shop(), "report_sales",
                         std::string("{\"from\":\"") + from + "\",\"to\":\"" + to + "\"}");
}

// The plain reading: the period's ids, then load_sale for each.
void one_sale_at_a_time(benchmark::State& state, const char* from, const char* to) {
    db::Connection& c = shop().cell->core.db;
    std::vector<double> ms;
    std::string text;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The first ten characters of created_at are the date, so BETWEEN compares the dates as
        // text.
        auto ids = db::read_sale_id_rows(
            c, "SELECT id FROM sales WHERE substr(created_at, 1, 10) BETWEEN ?1 AND ?2 ORDER BY id",
            {from, to});
        must(bool(ids), "ids");
        // The builder is fed one loaded sale at a time; finish consumes it.
        SalesReportBuilder builder(from, to);
        for (std::int64_t id : *ids) {
            auto sale = db::load_sale(c, id);
            must(bool(sale), "load_sale");
            builder.add(*sale);
        }
        // Serialising stays inside the timing, so the cost matches a command's reply.
        text = json::to_json(std::move(builder).finish());
        ms.push_back(bench::since_ms(t0));
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["reply_kib"] = static_cast<double>(text.size()) / 1024.0;
    bench::count_percentiles(state, ms);
}

void BM_ReportSalesYear(benchmark::State& state) {
    report_sales(state, "2024-01-01", "2024-12-31");
}
void BM_ReportSalesMonth(benchmark::State& state) {
    report_sales(state, "2024-06-01", "2024-06-30");
}
void BM_OneSaleAtATimeYear(benchmark::State& state) {
    one_sale_at_a_time(state, "2024-01-01", "2024-12-31");
}
void BM_OneSaleAtATimeMonth(benchmark::State& state) {
    one_sale_at_a_time(state, "2024-06-01", "2024-06-30");
}
BENCHMARK(BM_ReportSalesYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportSalesMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSaleAtATimeYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSaleAtATimeMonth)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
