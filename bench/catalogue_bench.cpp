// products_admin through the dispatcher on the storage benchmark's 20,000 products: a blank
// filter (the first 2,000 by name) and a three-letter filter, JSON reply included. Each call is
// timed on its own; the counters give its p50 and p95 in milliseconds.
//
//   catalogue_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "db/schema.h"
#include "json/reader.h"
#include "shop_products.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

using kestrova::bench::must;
using kestrova::bench::NullShell;
using kestrova::bench::percentile;
using kestrova::bench::Sink;

struct Shop {
    kestrova::test::TempDir dir;
    CoreHandle cell = std::make_shared<CoreCell>();
    std::shared_ptr<NullShell> shell = std::make_shared<NullShell>();

    Shop() {
        Core& core = cell->core;
        auto conn = db::open(dir / "kestrova.sqlite3");
        must(bool(conn), conn ? "" : conn.error());
        core.db = std::move(*conn);
        auto setup = db::setup_database(core.db);
        must(bool(setup), setup ? "" : setup.error());
        auto indexes = db::ensure_query_indexes(core.db);  // as start-up leaves the database
        must(bool(indexes), indexes ? "" : indexes.error());
        core.settings = settings_default();
        auto filled =
            db::with_transaction(core.db, [&] { return bench::insert_products(core.db); });
        must(bool(filled), filled ? "" : filled.error());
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

void run_filter(benchmark::State& state, const char* args) {
    Shop& s = shop();
    Sink sink;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.call("products_admin", args, sink);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        benchmark::DoNotOptimize(sink.text.data());
    }
    must(sink.ok, "products_admin failed: " + sink.text.substr(0, 200));
    auto rows = json::parse(sink.text);
    state.counters["rows"] = rows ? static_cast<double>(rows->size()) : 0;
    state.counters["reply_kib"] = static_cast<double>(sink.text.size()) / 1024.0;
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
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
