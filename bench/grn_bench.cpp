// Goods received notes through the dispatcher on the storage benchmark's 20,000 products:
// posting a new 500-line note (validation, draft store, stock and prices, read-back), and the
// list over 5,000 notes of 20 lines. Each call is timed on its own; the counters give its p50
// and p95 in milliseconds.
//
//   grn_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "models/documents.h"
#include "shop_database.h"
#include "shop_products.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;

struct Shop : CommandShop {
    Shop() {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        must_ok(db::ensure_query_indexes(core.db));  // as start-up leaves the database
        core.settings = settings_default();
        must_ok(db::with_transaction(core.db, [&] { return bench::insert_products(core.db); }));
        // Half a real purchase price, so the lines carry margins.
        must_ok(db::execute(core.db, "UPDATE products SET purchase_price = price / 2"));
        reload_lookup_lists(core);
    }
};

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
    bench::timed_command(state, s, "grn_post", new_note_args(s, 500));
}
BENCHMARK(BM_GrnPost500Lines)->Unit(benchmark::kMillisecond);

void BM_GrnList5000Notes(benchmark::State& state) {
    static Shop s;
    static const bool ready = [] {
        db::Connection& c = s.cell->core.db;
        must_ok(db::with_transaction(c, [&] { return bench::insert_grn_notes(c, 5000, true, 1); }));
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    bench::timed_command(state, s, "grn_list", "{}");
}
BENCHMARK(BM_GrnList5000Notes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
