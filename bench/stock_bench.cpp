// The stock report on the storage benchmark's shop (20,000 products, 300,000 sales with 1.2 M
// lines) plus 2,000 posted goods received notes of 20 lines and 500 posted write-offs of 10
// lines: report_stock for today and for a day in the middle of the history, through the
// dispatcher. The till waits on the Core lock meanwhile. Each call is timed on its own; the
// counters give its p50 and p95 in milliseconds.
//
//   stock_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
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
        auto shop = bench::insert_shop(core.db);
        must(bool(shop), shop ? "" : shop.error());
        auto indexes = db::ensure_query_indexes(core.db);  // as start-up leaves the database
        must(bool(indexes), indexes ? "" : indexes.error());
        auto documents = db::execute_batch(
            core.db,
            "BEGIN;"
            "UPDATE products SET purchase_price = price / 2;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO grn(id, number, date, supplier_name, delivery_note, status) SELECT i, "
            "'2025-' || printf('%04d', i), date('2025-01-01', '+' || (i % 365) || ' days'), "
            "'Supplier ' || (i % 40), 'DN-' || i, 'posted' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999) "
            "INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, "
            "margin_pct, vat_rate, sale_net, sale_gross) SELECT i / 20 + 1, i % 20, i % 19000 + "
            "1, 'C' || i, 'Item ' || i, 'kos', 20 + i % 7, 100 + i % 997, 30, 22, 150, 183 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO writeoff(id, number, date, reason, status) SELECT i, '2025-' || "
            "printf('%04d', i), date('2025-01-01', '+' || (i % 365) || ' days'), 'breakage', "
            "'posted' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
            "INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, unit, qty, "
            "unit_cost) SELECT i / 10 + 1, i % 10, (i * 7) % 19000 + 1, 'C', 'Item', 'kos', "
            "1 + i % 3, 100 FROM n;"
            "COMMIT;");
        must(bool(documents), documents ? "" : documents.error());
        core.settings = settings_default();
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

void timed(benchmark::State& state, const std::string& args) {
    Shop& s = shop();
    Sink sink;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.call("report_stock", args, sink);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        benchmark::DoNotOptimize(sink.text.data());
        if (!sink.ok) break;
    }
    must(sink.ok, "report_stock failed: " + sink.text.substr(0, 200));
    state.counters["reply_kib"] = static_cast<double>(sink.text.size()) / 1024.0;
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
}

void BM_ReportStockToday(benchmark::State& state) {
    timed(state, "{\"date\":null}");
}
BENCHMARK(BM_ReportStockToday)->Unit(benchmark::kMillisecond);

void BM_ReportStockMidYear(benchmark::State& state) {
    timed(state, "{\"date\":\"2025-07-01\"}");
}
BENCHMARK(BM_ReportStockMidYear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
