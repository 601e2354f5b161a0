// Invoices through the dispatcher on the storage benchmark's shop (300,000 sales, 20,000
// products, 5,000 customers), with 10,000 invoices of 20 lines each (the shop's 3,000 issued
// ones and 7,000 more, a third of them drafts): the list, and issuing a new 50-line bank-transfer
// invoice, the whole command with the refresh. Issuing is timed without the PDF (the invoices
// folder is then a file, so the PDF step is refused at once) and, for comparison, with it. Each
// reports p50 and p95 in milliseconds. The bare commit of 50 rows on the same file, in the same
// run, shows what the disk alone costs there.
//
//   invoice_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "models/documents.h"
#include "platform/opener.h"
#include "shop_database.h"
#include "shop_products.h"

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;

constexpr std::int64_t invoices = 10'000;
constexpr std::int64_t lines_per_invoice = 20;
constexpr int issue_lines = 50;

struct Shop : CommandShop {
    explicit Shop(bool with_pdf) {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        must_ok(bench::insert_shop(core.db));
        must_ok(db::execute_batch(
            core.db,
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT " +
                std::to_string(bench::invoice_count + 1) +
                " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(invoices) +
                ") INSERT INTO invoices(id, number, status, customer_id, issue_date, service_date, "
                "due_date, payment_method, reference, sale_id) SELECT i, CASE WHEN i % 3 = 0 THEN "
                "'' ELSE printf('2025-%04d', i) END, CASE WHEN i % 3 = 0 THEN 'draft' ELSE "
                "'issued' END, 1 + i % 5000, date('2025-01-01', '+' || (i % 365) || ' days'), "
                "'2025-01-01', '2025-01-09', 'Bank Transfer', 'SI00 ' || i, CASE WHEN i % 3 = 0 "
                "THEN NULL ELSE i * 29 END FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(invoices * lines_per_invoice - 1) +
                ") INSERT INTO invoice_items(invoice_id, pos, product_id, code, name, unit, qty, "
                "price, vat_rate) SELECT 1 + i / " +
                std::to_string(lines_per_invoice) + ", i % " + std::to_string(lines_per_invoice) +
                ", 1 + (i * 7919) % " + std::to_string(bench::product_count) +
                ", 'C' || i, 'Item ' || i, 'kos', 1 + i % 4, 100 + i % 900, 22.0 FROM n;"
                "COMMIT;"));
        must_ok(db::ensure_query_indexes(core.db));  // as start-up leaves the database
        core.settings = settings_default();
        core.data_dir = dir.path();
        reload_lookup_lists(core);
        if (!with_pdf) {
            std::ofstream(dir / "invoices") << "not a folder";
        }
        platform::set_opener([](const std::string&) -> Result<void> { return ok(); });
    }
};

// A new bank-transfer invoice to customer 3 (a company) of 50 products across the catalogue.
std::string issue_args() {
    InvoiceDoc d;
    d.header.status = "draft";
    d.header.customer_id = 3;
    d.header.issue_date = "2026-01-01";
    d.header.due_date = "2026-01-09";
    d.header.payment_method = "Bank Transfer";
    d.header.reference = "SI00 1";
    for (int i = 0; i < issue_lines; ++i) {
        const std::int64_t id = 1 + (i * 397) % bench::product_count;
        d.lines.push_back(InvoiceLine{id, "C" + std::to_string(id), "Product " + std::to_string(id),
                                      "kos", 1 + i % 5, 199 + i, i % 2 ? 9.5 : 22.0});
    }
    return "{\"doc\":" + *respond_invoice_doc(d) + ",\"output\":\"pdf\",\"email\":null}";
}

void BM_InvoiceList10000(benchmark::State& state) {
    static Shop s(false);
    bench::timed_command(state, s, "invoice_list", "{}");
}
BENCHMARK(BM_InvoiceList10000)->Unit(benchmark::kMillisecond);

void BM_InvoiceIssue50LinesNoPdf(benchmark::State& state) {
    static Shop s(false);
    bench::timed_command(state, s, "invoice_issue", issue_args());
}
BENCHMARK(BM_InvoiceIssue50LinesNoPdf)->Unit(benchmark::kMillisecond);

// The disk's share in the same run: one bare commit of 50 sale-sized rows on the same database
// file, which every issue pays at least once.
void BM_BareCommit50RowsBaseline(benchmark::State& state) {
    static Shop s(false);
    db::Connection& c = s.cell->core.db;
    must(bool(db::execute_batch(c, "CREATE TABLE IF NOT EXISTS bench_rows(a, b, c, d)")), "table");
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto tx = db::Transaction::begin(c);
        must(bool(tx), "begin");
        auto insert = db::prepare(c, "INSERT INTO bench_rows VALUES (?1, ?2, ?3, ?4)");
        must(bool(insert), "prepare");
        for (int i = 0; i < issue_lines; ++i)
            must(bool(insert->run({i, "Product " + std::to_string(i), 199 + i, 22.0})), "insert");
        must(bool(tx->commit()), "commit");
        ms.push_back(bench::since_ms(t0));
    }
    bench::count_percentiles(state, ms);
}
BENCHMARK(BM_BareCommit50RowsBaseline)->Unit(benchmark::kMillisecond);

void BM_InvoiceIssue50LinesWithPdf(benchmark::State& state) {
    static Shop s(true);
    bench::timed_command(state, s, "invoice_issue", issue_args());
}
BENCHMARK(BM_InvoiceIssue50LinesWithPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
