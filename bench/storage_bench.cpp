// Storage queries on a shop-sized database: 300,000 sales with 1.2 million lines, 20,000
// products, 5,000 customers and 3,000 issued invoices. The database is generated once per run
// in a temporary folder; a second copy without the query indexes shows what they gain.
//
//   storage_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/drafts.h"
#include "db/products.h"
#include "db/sales.h"
#include "db/schema.h"
#include "shop_database.h"
#include "shop_products.h"
#include "support/temp_dir.h"

namespace db = kestrova::db;

namespace {

using kestrova::bench::lines_per_sale;
using kestrova::bench::sales_count;

// Prints the step and the error, then ends the process, so a failed setup stops the run before
// anything is timed.
void must(const kestrova::Result<void>& r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, r.error().c_str());
        std::exit(1);
    }
}

using kestrova::bench::barcode_of;
using kestrova::bench::product_count;
using kestrova::bench::word_count;
using kestrova::bench::words;

// Holds two copies of the same shop, one carrying the query indexes and one without them, so each
// benchmark can compare the two by argument.
struct Fixture {
    kestrova::test::TempDir tmp;
    std::filesystem::path dir = tmp.path();
    db::Connection indexed;
    db::Connection plain;

    Fixture() {
        const auto plain_file = dir / "plain.sqlite3";
        {
            auto c = db::open(plain_file);
            if (!c) std::abort();
            must(db::setup_database(*c), "set-up");
            generate(*c);
        }
        std::filesystem::copy_file(plain_file, dir / "indexed.sqlite3");
        auto p = db::open(plain_file);
        auto i = db::open(dir / "indexed.sqlite3");
        if (!p || !i) std::abort();
        plain = std::move(*p);
        indexed = std::move(*i);
        must(db::ensure_query_indexes(indexed), "indexes");
        // Both files are analyzed, so the planner has statistics whether or not the indexes exist.
        must(db::execute_batch(indexed, "ANALYZE"), "analyze");
        must(db::execute_batch(plain, "ANALYZE"), "analyze");
    }
    static void generate(db::Connection& c) {
        must(kestrova::bench::insert_shop(c), "shop database");
    }
};

Fixture& fixture() {
    // The fixture is built once, on the first call from any benchmark, before that benchmark's
    // timed loop begins. All later benchmarks and arguments share it.
    static Fixture f;
    return f;
}

db::Connection& conn(const benchmark::State& state) {
    // Arg(1) selects the indexed copy and Arg(0) the plain one.
    return state.range(0) ? fixture().indexed : fixture().plain;
}

void BM_NextReceiptNumber(benchmark::State& state) {
    auto& c = conn(state);
    for (auto _ : state) {
        auto n = db::next_receipt_number(c, "PP1", "BLAG1");
        // Sale 300,000 ends in 0, so it carries PP1-BLAG1 receipt 300,000, and the next number
        // must be 300,001.
        if (!n || *n != 300'001) state.SkipWithError("wrong receipt number");
        benchmark::DoNotOptimize(n);
    }
}

void BM_LoadSale(benchmark::State& state) {
    auto& c = conn(state);
    std::int64_t id = 1;
    for (auto _ : state) {
        auto s = db::load_sale(c, id);
        if (!s || s->items.size() != lines_per_sale) state.SkipWithError("sale not loaded");
        benchmark::DoNotOptimize(s);
        // The id stays within 1 to 300,000, so it always names an existing sale; the sequence runs
        // 1, 48,272, 37,713, and so on, scattering reads across the file.
        id = 1 + (id * 48271) % sales_count;
    }
}

void BM_SearchProductsText(benchmark::State& state) {
    auto& c = conn(state);
    std::size_t found = 0;
    for (auto _ : state) {
        auto ps = db::search_products(c, "honey");
        if (!ps || ps->empty()) state.SkipWithError("search failed");
        found = ps ? ps->size() : 0;
        benchmark::DoNotOptimize(ps);
    }
    // Reports the size of the last search's result as the "rows" counter.
    state.counters["rows"] = static_cast<double>(found);
}

// The plain query the search replaced (ASCII-only LIKE over every product), as the baseline.
void BM_SearchProductsTextPlainQuery(benchmark::State& state) {
    auto& c = conn(state);
    // ?1 serves both the blank check and the exact barcode match, while ?2 carries the LIKE
    // pattern.
    const std::string sql =
        std::string("SELECT ") + std::string(db::product_columns) +
        " FROM products WHERE active = 1 AND (?1 = '' OR name LIKE ?2 OR barcode = ?1) "
        "ORDER BY name COLLATE NOCASE LIMIT 2000";
    for (auto _ : state) {
        auto ps = db::query_rows(c, sql, {"honey", "%honey%"}, db::read_product_row);
        if (!ps || ps->empty()) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(ps);
    }
}

// A search right after a change to the products (a sale moves stock), so the connection reads
// the names again; unchanged names keep their fold.
void BM_SearchProductsTextAfterChange(benchmark::State& state) {
    auto& c = conn(state);
    std::int64_t stock = 0;
    for (auto _ : state) {
        // The update runs with the timer paused, so only the search is measured. Incrementing
        // stock changes the stored value on every round.
        state.PauseTiming();
        if (!db::execute(c, "UPDATE products SET stock = ?1 WHERE id = 777", {++stock}))
            state.SkipWithError("update");
        state.ResumeTiming();
        auto ps = db::search_products(c, "honey");
        if (!ps || ps->empty()) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(ps);
    }
}

// Letters beyond ASCII in the text: "čokolada" has no hit here, so this is the fold and the scan.
void BM_SearchProductsTextSlovenian(benchmark::State& state) {
    auto& c = conn(state);
    for (auto _ : state) {
        // Upper-case letters beyond ASCII make the search fold the text before it scans.
        auto ps = db::search_products(c, "ČOKOLADA");
        if (!ps) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(ps);
    }
}

// A broad text that fills the 2,000-row limit.
void BM_SearchProductsTextBroad(benchmark::State& state) {
    auto& c = conn(state);
    for (auto _ : state) {
        auto ps = db::search_products(c, "g");
        // Every name ends in "g", so all 19,600 active products match and the result is capped at
        // 2,000.
        if (!ps || ps->size() != 2000) state.SkipWithError("broad search failed");
        benchmark::DoNotOptimize(ps);
    }
}

void BM_SearchProductsBarcode(benchmark::State& state) {
    auto& c = conn(state);
    const std::string code = barcode_of(12345);
    for (auto _ : state) {
        auto ps = db::search_products(c, code);
        // Exactly one product carries this code, so any other count is an error.
        if (!ps || ps->size() != 1) state.SkipWithError("search by code failed");
        benchmark::DoNotOptimize(ps);
    }
}

void BM_SearchProductsBlank(benchmark::State& state) {
    auto& c = conn(state);
    for (auto _ : state) {
        auto ps = db::search_products(c, "");
        // A blank text matches every active product, so the 2,000-row cap applies here as well.
        if (!ps || ps->size() != 2000) state.SkipWithError("blank search failed");
        benchmark::DoNotOptimize(ps);
    }
}

void BM_FindProductByBarcode(benchmark::State& state) {
    auto& c = conn(state);
    const std::string code = barcode_of(12345);
    for (auto _ : state) {
        auto p = db::find_product_by_barcode(c, code);
        // The outer check catches a query error, the inner one a code that was not found.
        if (!p || !*p) state.SkipWithError("barcode not found");
        benchmark::DoNotOptimize(p);
    }
}

// Argument 1: with the query indexes; 0: the base schema only.
BENCHMARK(BM_NextReceiptNumber)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
// Each benchmark is registered twice, once per copy of the database, and timed in microseconds.
BENCHMARK(BM_LoadSale)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsText)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsTextPlainQuery)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsTextAfterChange)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsTextSlovenian)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsTextBroad)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsBarcode)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchProductsBlank)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindProductByBarcode)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
