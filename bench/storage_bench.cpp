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
#include "shop_products.h"
#include "support/temp_dir.h"

namespace db = kestrova::db;

namespace {

constexpr std::int64_t sales_count = 300'000;
constexpr std::int64_t lines_per_sale = 4;
constexpr std::int64_t customer_count = 5'000;
constexpr std::int64_t invoice_count = 3'000;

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
        must(db::execute_batch(indexed, "ANALYZE"), "analyze");
        must(db::execute_batch(plain, "ANALYZE"), "analyze");
    }
    static void generate(db::Connection& c) {
        auto tx = db::Transaction::begin(c);
        if (!tx) std::abort();
        must(kestrova::bench::insert_products(c), "products");
        must(db::execute_batch(c, "DELETE FROM customers;"), "clear");
        auto customer = db::prepare(
            c,
            "INSERT INTO customers(id, name, phone, email, company, is_buyer, is_supplier) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)");
        if (!customer) std::abort();
        for (std::int64_t i = 1; i <= customer_count; ++i) {
            const std::string name =
                std::string("Customer ") + words[i % word_count] + " " + std::to_string(i);
            const std::string phone = std::to_string(40'100'000 + i);
            const std::string email = std::to_string(i).append("@example.com");
            const std::string company = std::string(name).append(" d.o.o.");
            if (!customer->run({i, name, phone, email,
                                i % 3 == 0 ? db::Param(company) : db::Param(nullptr),
                                i % 10 == 0 ? 1 : 0}))
                std::abort();
        }
        // 80 % fiscal-style receipts of PP1/BLAG1 (half of them with fiscal data), 10 % of a
        // second device, 10 % counter numbers; every fifth sale names a customer.
        must(
            db::execute_batch(
                c,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(sales_count) +
                    ")"
                    " INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, "
                    "discount,"
                    " vat, total, paid, change_due, payment_method, created_at, prices_incl,"
                    " seller_name, fiscal_status, fiscal_premise, fiscal_device, fiscal_number, "
                    "zoi, eor,"
                    " print_count)"
                    " SELECT i,"
                    "  CASE WHEN i % 10 < 8 THEN 'PP1-BLAG1-' || i WHEN i % 10 = 8 THEN "
                    "'PP1-BLAG2-' || i"
                    "       ELSE printf('INV-%s-%05d', strftime('%Y%m%d', '2023-01-01', '+' || (i "
                    "/ 300) || ' days'), i) END,"
                    "  CASE WHEN i % 5 = 0 THEN 1 + i % " +
                    std::to_string(customer_count) +
                    " END, 'Walk-in', 1000 + i % 9000, 0, 180, 1000 + i % 9000, 1000 + i % 9000, 0,"
                    "  CASE i % 3 WHEN 0 THEN 'Cash' WHEN 1 THEN 'Card' ELSE 'Bank Transfer' END,"
                    "  datetime('2023-01-01', '+' || (i / 300) || ' days', '+' || (i % 300) || ' "
                    "minutes'),"
                    "  1, 'Maja Kos',"
                    "  CASE WHEN i % 10 < 4 THEN 'ok' END,"
                    "  CASE WHEN i % 10 < 4 THEN 'PP1' END, CASE WHEN i % 10 < 4 THEN 'BLAG1' END,"
                    "  CASE WHEN i % 10 < 4 THEN i END, CASE WHEN i % 10 < 4 THEN "
                    "lower(hex(randomblob(16))) END,"
                    "  CASE WHEN i % 10 < 4 THEN lower(hex(randomblob(18))) END, 1"
                    " FROM n"),
            "sales");
        must(db::execute_batch(
                 c, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(sales_count * lines_per_sale - 1) +
                        ")"
                        " INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal, "
                        "vat_rate)"
                        " SELECT 1 + i / " +
                        std::to_string(lines_per_sale) + ", 1 + (i * 7919) % " +
                        std::to_string(product_count) +
                        ", 'Item ' || i, 250, 1 + i % 3, 250 * (1 + i % 3),"
                        " CASE i % 2 WHEN 0 THEN 22.0 ELSE 9.5 END FROM n"),
             "sale items");
        must(db::execute_batch(
                 c,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(invoice_count) +
                     ")"
                     " INSERT INTO invoices(id, number, status, customer_id, issue_date, "
                     "service_date,"
                     " due_date, reference, note, sale_id)"
                     " SELECT i, printf('%d-%04d', 2023 + i / 1000, i % 1000 + 1), 'issued', 1 + i,"
                     " '2023-02-01', '2023-02-01', '2023-02-15', 'SI00 ' || i, '', i * 97 FROM n"),
             "invoices");
        if (!tx->commit()) std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

db::Connection& conn(const benchmark::State& state) {
    return state.range(0) ? fixture().indexed : fixture().plain;
}

void BM_NextReceiptNumber(benchmark::State& state) {
    auto& c = conn(state);
    for (auto _ : state) {
        auto n = db::next_receipt_number(c, "PP1", "BLAG1");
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
    state.counters["rows"] = static_cast<double>(found);
}

// The plain query the search replaced (ASCII-only LIKE over every product), as the baseline.
void BM_SearchProductsTextPlainQuery(benchmark::State& state) {
    auto& c = conn(state);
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
        if (!ps || ps->size() != 2000) state.SkipWithError("broad search failed");
        benchmark::DoNotOptimize(ps);
    }
}

void BM_SearchProductsBarcode(benchmark::State& state) {
    auto& c = conn(state);
    const std::string code = barcode_of(12345);
    for (auto _ : state) {
        auto ps = db::search_products(c, code);
        if (!ps || ps->size() != 1) state.SkipWithError("search by code failed");
        benchmark::DoNotOptimize(ps);
    }
}

void BM_SearchProductsBlank(benchmark::State& state) {
    auto& c = conn(state);
    for (auto _ : state) {
        auto ps = db::search_products(c, "");
        if (!ps || ps->size() != 2000) state.SkipWithError("blank search failed");
        benchmark::DoNotOptimize(ps);
    }
}

void BM_FindProductByBarcode(benchmark::State& state) {
    auto& c = conn(state);
    const std::string code = barcode_of(12345);
    for (auto _ : state) {
        auto p = db::find_product_by_barcode(c, code);
        if (!p || !*p) state.SkipWithError("barcode not found");
        benchmark::DoNotOptimize(p);
    }
}

// Argument 1: with the query indexes; 0: the base schema only.
BENCHMARK(BM_NextReceiptNumber)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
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
