// The stock report on the storage benchmark's shop (20,000 products, 300,000 sales with 1.2 M
// lines) plus 2,000 posted goods received notes of 20 lines and 500 posted write-offs of 10
// lines: report_stock for today and for a day in the middle of the history, through the
// dispatcher. The till waits on the Core lock meanwhile. Each call is timed on its own; the
// counters give its p50 and p95 in milliseconds. The baseline in the same run: a bare grouped
// sum of every sale line's quantity per product on the same file, the least that reading the
// sales for today's stock costs.
//
//   stock_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "shop_database.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must_ok;

struct Shop : CommandShop {
    Shop() {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        must_ok(bench::insert_shop(core.db));
        must_ok(db::ensure_query_indexes(core.db));  // as start-up leaves the database
        must_ok(db::with_transaction(core.db, [&]() -> Result<void> {
            if (auto r = db::execute(core.db, "UPDATE products SET purchase_price = price / 2"); !r)
                return fail(r.error());
            if (auto r = bench::insert_grn_notes(core.db, 2000, false, 20); !r) return r;
            return db::execute_batch(
                core.db,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                "INSERT INTO writeoff(id, number, date, reason, status) SELECT i, '2025-' || "
                "printf('%04d', i), date('2025-01-01', '+' || (i % 365) || ' days'), 'breakage', "
                "'posted' FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                "INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, unit, qty, "
                "unit_cost) SELECT i / 10 + 1, i % 10, (i * 7) % 19000 + 1, 'C', 'Item', 'kos', "
                "1 + i % 3, 100 FROM n;");
        }));
        core.settings = settings_default();
        reload_lookup_lists(core);
    }
};

void timed(benchmark::State& state, const std::string& args) {
    static Shop s;
    bench::timed_command(state, s, "report_stock", args);
}

void BM_ReportStockToday(benchmark::State& state) {
    timed(state, "{\"date\":null}");
}
BENCHMARK(BM_ReportStockToday)->Unit(benchmark::kMillisecond);

void BM_ReportStockMidYear(benchmark::State& state) {
    timed(state, "{\"date\":\"2025-07-01\"}");
}
BENCHMARK(BM_ReportStockMidYear)->Unit(benchmark::kMillisecond);

void BM_BareSaleLinesSumBaseline(benchmark::State& state) {
    static Shop s;
    db::Connection& c = s.cell->core.db;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto rows =
            db::query_rows(c, "SELECT product_id, SUM(qty) FROM sale_items GROUP BY product_id", {},
                           [](const db::Row& r) { return r.get<double>(1); });
        bench::must(bool(rows), rows ? std::string() : rows.error());
        ms.push_back(bench::since_ms(t0));
        benchmark::DoNotOptimize(rows->size());
    }
    bench::count_percentiles(state, ms);
}
BENCHMARK(BM_BareSaleLinesSumBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
