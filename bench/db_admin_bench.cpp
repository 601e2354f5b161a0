// The database screen's commands through the dispatcher on the storage benchmark's shop
// (300,000 sales, 1.2 million lines): the table list, the first and last page of sale_items, a
// three-letter filter (a full scan of every column), the console's SELECT of the whole table
// (cut at 1000 rows), the fresh start with its backup, and how long a cart_add sent during the
// filtered browse waits for the Core lock. Each call is timed on its own; the counters give p50
// and p95 in milliseconds.
//
//   db_admin_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "db/schema.h"
#include "json/reader.h"
#include "shop_database.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

using kestrova::bench::must;
using kestrova::bench::NullShell;
using kestrova::bench::percentile;
using kestrova::bench::Sink;

// The generated shop, written once; each Shop opens a copy so a reset never spoils the next.
const std::filesystem::path& master_file() {
    static kestrova::test::TempDir dir;
    static const std::filesystem::path file = [] {
        const auto f = dir.path() / "shop.sqlite3";
        auto c = db::open(f);
        must(bool(c), c ? "" : c.error());
        must(bool(db::setup_database(*c)), "set-up");
        must(bool(bench::insert_shop(*c)), "shop");
        must(bool(db::ensure_query_indexes(*c)), "indexes");
        must(bool(db::execute_batch(*c, "ANALYZE")), "analyze");
        return f;
    }();
    return file;
}

struct Shop {
    kestrova::test::TempDir dir;
    CoreHandle cell = std::make_shared<CoreCell>();
    std::shared_ptr<NullShell> shell = std::make_shared<NullShell>();

    Shop() {
        std::filesystem::copy_file(master_file(), dir.path() / "kestrova.sqlite3");
        Core& core = cell->core;
        auto conn = db::open(dir.path() / "kestrova.sqlite3");
        must(bool(conn), conn ? "" : conn.error());
        core.db = std::move(*conn);
        core.settings = settings_default();
        core.data_dir = dir.path();
        reload_lookup_lists(core);
    }

    void call(std::string name, std::string_view args, Sink& sink) {
        CommandCall c;
        c.name = std::move(name);
        c.args = *json::parse(args);
        c.reply = Reply{std::shared_ptr<ReplySink>(&sink, [](ReplySink*) {})};
        c.app = ShellHandle{shell};
        dispatch_command(cell, std::move(c));
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

double since_ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void run(benchmark::State& state, const char* name, const char* args) {
    Shop& s = shop();
    Sink sink;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.call(name, args, sink);
        ms.push_back(since_ms(t0));
        benchmark::DoNotOptimize(sink.text.data());
    }
    must(sink.ok, std::string(name) + " failed: " + sink.text.substr(0, 200));
    state.counters["reply_kib"] = static_cast<double>(sink.text.size()) / 1024.0;
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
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
        waits.push_back(since_ms(t0));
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
        ms.push_back(since_ms(t0));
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
