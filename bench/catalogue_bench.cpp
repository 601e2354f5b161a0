// products_admin through the dispatcher on the storage benchmark's 20,000 products: a blank
// filter (the first 2,000 by name) and a three-letter filter, JSON reply included. Each call is
// timed on its own; the counters give its p50 and p95 in milliseconds.
//
//   catalogue_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "json/reader.h"
#include "shop_products.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must_ok;

struct Shop : CommandShop {
    Shop() {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        must_ok(db::ensure_query_indexes(core.db));  // as start-up leaves the database
        core.settings = settings_default();
        must_ok(db::with_transaction(core.db, [&] { return bench::insert_products(core.db); }));
        reload_lookup_lists(core);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void run_filter(benchmark::State& state, const char* args) {
    const std::string reply = bench::timed_command(state, shop(), "products_admin", args);
    auto rows = json::parse(reply);
    state.counters["rows"] = rows ? static_cast<double>(rows->size()) : 0;
}

void BM_ProductsAdminBlank(benchmark::State& state) {
    run_filter(state, R"({"filter":""})");
}
BENCHMARK(BM_ProductsAdminBlank)->Unit(benchmark::kMillisecond);

void BM_ProductsAdminThreeLetters(benchmark::State& state) {
    run_filter(state, R"({"filter":"tea"})");
}
BENCHMARK(BM_ProductsAdminThreeLetters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
