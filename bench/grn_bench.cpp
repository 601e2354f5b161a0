// Goods received notes through the dispatcher on the storage benchmark's 20,000 products:
// posting a new 500-line note (validation, draft store, stock and prices, read-back), and the
// list over 5,000 notes of 20 lines. Each call is timed on its own; the counters give its p50
// and p95 in milliseconds.
//
//   grn_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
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
#include "models/documents.h"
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
        // Half a real purchase price, so the lines carry margins.
        auto priced = db::execute(core.db, "UPDATE products SET purchase_price = price / 2");
        must(bool(priced), priced ? "" : priced.error());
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

// Runs one command per iteration and records its time.
void timed(benchmark::State& state, Shop& s, const char* name, const std::string& args) {
    Sink sink;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.call(name, args, sink);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        benchmark::DoNotOptimize(sink.text.data());
        if (!sink.ok) break;
    }
    must(sink.ok, std::string(name) + " failed: " + sink.text.substr(0, 200));
    state.counters["reply_kib"] = static_cast<double>(sink.text.size()) / 1024.0;
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
}

// A new note of one line for each of the first `n` active products with a code.
std::string new_note_args(Shop& s, int n) {
    auto rows = db::query_rows(
        s.cell->core.db,
        "SELECT id, barcode, name FROM products WHERE active = 1 AND barcode IS NOT NULL "
        "ORDER BY id LIMIT ?1",
        {n}, [](const db::Row& r) -> Result<GrnLine> {
            GrnLine l;
            l.product_id = *r.get<std::int64_t>(0);
            l.code = *r.get<std::string>(1);
            l.name = *r.get<std::string>(2);
            l.unit = "kos";
            l.qty = 12;
            l.value = 1234;
            l.margin_pct = 35;
            l.vat_rate = 22;
            return l;
        });
    must(rows && rows->size() == static_cast<std::size_t>(n), "not enough products");
    GrnDoc doc;
    doc.header.number = "2026-0001";
    doc.header.date = "2026-03-02";
    doc.header.delivery_note = "DN-1";
    doc.header.sales_unit = "PP1";
    doc.header.status = "draft";
    doc.header.update_prices = true;
    doc.lines = std::move(*rows);
    return "{\"doc\":" + *respond_grn_doc(doc) + "}";
}

void BM_GrnPost500Lines(benchmark::State& state) {
    static Shop s;
    timed(state, s, "grn_post", new_note_args(s, 500));
}
BENCHMARK(BM_GrnPost500Lines)->Unit(benchmark::kMillisecond);

void BM_GrnList5000Notes(benchmark::State& state) {
    static Shop s;
    static const bool ready = [] {
        auto filled = db::execute_batch(
            s.cell->core.db,
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO grn(id, number, date, supplier_name, delivery_note, status) SELECT i, "
            "'2025-' || printf('%04d', i), date('2025-01-01', '+' || (i % 365) || ' days'), "
            "'Supplier ' || (i % 40), 'DN-' || i, CASE WHEN i % 3 = 0 THEN 'draft' ELSE 'posted' "
            "END FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
            "INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, "
            "margin_pct, vat_rate, sale_net, sale_gross) SELECT i / 20 + 1, i % 20, i % 19000 + "
            "1, 'C' || i, 'Item ' || i, 'kos', 1 + i % 7, 100 + i % 997, 30, 22, 150, 183 FROM n;"
            "COMMIT;");
        must(bool(filled), filled ? "" : filled.error());
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    timed(state, s, "grn_list", "{}");
}
BENCHMARK(BM_GrnList5000Notes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
