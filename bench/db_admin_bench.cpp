// The database screen's commands through the dispatcher on the storage benchmark's shop
// (300,000 sales, 1.2 million lines): the table list, the first and last page of sale_items, a
// three-letter filter (a full scan of every column), the console's SELECT of the whole table
// (cut at 1000 rows), the fresh start with its backup, and how long a cart_add sent during the
// filtered browse waits for the Core lock. Each call is timed on its own; the counters give p50
// and p95 in milliseconds.
//
//   db_admin_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "shop_database.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;
using kestrova::bench::percentile;
using kestrova::bench::Sink;

// The generated shop, written once; each Shop opens a copy so a reset never spoils the next.
const std::filesystem::path& master_file() {
    static kestrova::test::TempDir dir;
    static const std::filesystem::path file = [] {
        const auto f = dir.path() / "shop.sqlite3";
        must_ok(bench::write_shop_file(f));
        return f;
    }();
    return file;
}

struct Shop : CommandShop {
    Shop() {
        std::filesystem::copy_file(master_file(), dir.path() / "kestrova.sqlite3");
        Core& core = cell->core;
        auto conn = db::open(dir.path() / "kestrova.sqlite3");
        must_ok(conn);
        core.db = std::move(*conn);
        core.settings = settings_default();
        core.data_dir = dir.path();
        reload_lookup_lists(core);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void run(benchmark::State& state, const char* name, const char* args) {
    bench::timed_command(state, shop(), name, args);
}

void BM_DbTables(benchmark::State& state) {
    run(state, "db_tables", "{}");
}
void BM_BrowseFirstPage(benchmark::State& state) {
    run(state, "db_browse", R"({"table":"sale_items","filter":"","page":0})");
}
void BM_BrowseLastPage(benchmark::State& state) {
    run(state, "db_browse", R"({"table":"sale_items","filter":"","page":11999})");
}
void BM_BrowseFilterThreeLetters(benchmark::State& state) {
    run(state, "db_browse", R"({"table":"sale_items","filter":"m 7","page":0})");
}
void BM_ConsoleSelectAll(benchmark::State& state) {
    run(state, "db_sql", R"({"sql":"SELECT * FROM sale_items"})");
}

// A cart_add sent 20 ms into the filtered browse: how long until it answers.
void BM_CartAddDuringFilteredBrowse(benchmark::State& state) {
    Shop& s = shop();
    std::vector<double> waits;
    for (auto _ : state) {
        Sink browse;
        std::thread scan([&] {
            s.call("db_browse", R"({"table":"sale_items","filter":"m 7","page":0})", browse);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Sink add;
        const auto t0 = std::chrono::steady_clock::now();
        s.call("cart_add", R"({"product_id":1})", add);
        waits.push_back(bench::since_ms(t0));
        scan.join();
        must(add.ok && browse.ok, "cart_add or browse failed: " + add.text.substr(0, 200));
        Sink clear;
        s.call("cart_clear", "{}", clear);
    }
    state.counters["wait_p50_ms"] = percentile(waits, 0.5);
    state.counters["wait_max_ms"] = percentile(waits, 1.0);
}

void BM_DataReset(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Shop>();
        state.ResumeTiming();
        Sink sink;
        const auto t0 = std::chrono::steady_clock::now();
        s->call("data_reset", R"({"confirm":"DELETE"})", sink);
        ms.push_back(bench::since_ms(t0));
        must(sink.ok, "data_reset failed: " + sink.text.substr(0, 200));
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
}

BENCHMARK(BM_DbTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowseFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowseLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowseFilterThreeLetters)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsoleSelectAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CartAddDuringFilteredBrowse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DataReset)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
