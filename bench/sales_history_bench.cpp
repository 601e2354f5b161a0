// The sales history's list on the storage benchmark's shop (300,000 sales): `sales_list` through
// the dispatcher, the whole command with its JSON reply, beside the bare query of the same 500
// rows stepped by hand on the same file (its floor). Each call is timed on its own; the counters
// give p50 and p95 in milliseconds, and the repetitions alternate with
// --benchmark_enable_random_interleaving, so the medians of the aggregates are those of
// alternated rounds.
//
//   sales_history_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//     --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "db/sales.h"
#include "shop_database.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;

struct Shop : CommandShop {
    sqlite3* bare = nullptr;

    Shop() {
        const auto file = dir.path() / "kestrova.sqlite3";
        must_ok(bench::write_shop_file(file));
        Core& core = cell->core;
        auto conn = db::open(file);
        must_ok(conn);
        core.db = std::move(*conn);
        core.settings = settings_default();
        core.data_dir = dir.path();
        reload_lookup_lists(core);
        must(sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
             "cannot open the shop file");
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void BM_SalesList(benchmark::State& state) {
    const std::string reply = bench::timed_command(state, shop(), "sales_list", "{}");
    must(reply.starts_with("[{"), "sales_list answered no rows");
}
BENCHMARK(BM_SalesList)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same rows and columns, read with one kept statement and nothing built from them.
void BM_BareSalesQuery(benchmark::State& state) {
    sqlite3* d = shop().bare;
    const std::string sql = "SELECT " + std::string(db::sale_columns) +
                            " FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
                            "ORDER BY s.id DESC LIMIT 500";
    sqlite3_stmt* st = nullptr;
    must(sqlite3_prepare_v2(d, sql.c_str(), -1, &st, nullptr) == SQLITE_OK, sqlite3_errmsg(d));
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(st);
            for (int i = 0; i < n; ++i) {
                sqlite3_column_text(st, i);
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
            }
        }
        sqlite3_reset(st);
        ms.push_back(bench::since_ms(t0));
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
    bench::count_percentiles(state, ms);
}
BENCHMARK(BM_BareSalesQuery)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
