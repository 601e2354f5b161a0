// Checkout latency: complete_sale (cash, 10 lines) through the dispatcher on the storage
// benchmark's shop of 300,000 sales, the whole command including the refresh, with the PDF and
// without it (the invoices folder is then a file, so the PDF step is refused at once). In the
// same run the baseline: the same sale row, lines and stock updates written by a bare SQLite
// transaction on a copy of the same database, with the same journal and sync settings (SQLite's
// defaults, which the program keeps). Each reports p50 and p95 in milliseconds; the end of the
// run prints the ratio of the command without the PDF to the baseline: the median of each one's
// p50 over the repetitions, which --benchmark_enable_random_interleaving alternates.
//
//   checkout_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "platform/opener.h"
#include "server/display_state.h"
#include "shop_database.h"
#include "shop_products.h"

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;
using kestrova::bench::Sink;

constexpr int lines = 10;

// The cart of every sale: ten products spread over the catalogue.
std::vector<CartLine> cart_of(db::Connection& c) {
    std::vector<CartLine> cart;
    for (int i = 0; i < lines; ++i) {
        const std::int64_t id = 1 + (i * 1999) % bench::product_count;
        auto price =
            db::query_value<std::int64_t>(c, "SELECT price FROM products WHERE id = ?1", {id});
        must(bool(price), "product");
        cart.push_back(
            CartLine{std::nullopt, "Product " + std::to_string(id), id, *price, 1 + i % 3, 22.0});
    }
    return cart;
}

struct Shop : CommandShop {
    sqlite3* bare = nullptr;
    std::vector<CartLine> cart;

    Shop() {
        const fs::path data = dir / "data";
        fs::create_directories(data);
        must_ok(bench::write_shop_file(data / "kestrova.sqlite3"));
        fs::copy_file(data / "kestrova.sqlite3", dir / "bare.sqlite3");
        must(sqlite3_open(fs::path(dir / "bare.sqlite3").c_str(), &bare) == SQLITE_OK, "bare");

        Core& core = cell->core;
        auto conn = db::open(data / "kestrova.sqlite3");
        must(bool(conn), "open");
        core.db = std::move(*conn);
        core.settings = settings_default();
        core.data_dir = data;
        core.links.display = server::make_display_handle();
        reload_lookup_lists(core);
        cart = cart_of(core.db);
        platform::set_opener([](const std::string&) -> Result<void> { return ok(); });
    }

    void sell(Sink& sink) {
        {
            auto g = lock_core(*cell);
            (*g)->pos.cart = cart;
        }
        call("complete_sale", R"({"method":"Cash","tendered":"1000","output":"pdf","email":null})",
             sink);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// Each repetition's p50 per benchmark: the closing ratio is taken between their medians.
std::map<std::string, std::vector<double>> p50s;

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(benchmark::State& state, std::vector<double>& ms, const std::string& name) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    const double p50 = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    p50s[name].push_back(p50);
}

void BM_CompleteSale(benchmark::State& state) {
    Shop& s = shop();
    const bool pdf = state.range(0) != 0;
    const fs::path invoices = s.cell->core.data_dir / "invoices";
    fs::remove_all(invoices);
    if (!pdf) std::ofstream(invoices) << "not a folder";
    std::vector<double> ms;
    Sink sink;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.sell(sink);
        const auto t1 = std::chrono::steady_clock::now();
        if (!sink.ok || sink.text.find("\"ok\":true") == std::string::npos)
            state.SkipWithError(sink.text.c_str());
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    fs::remove_all(invoices);
    report(state, ms, pdf ? "with PDF" : "without PDF");
}
BENCHMARK(BM_CompleteSale)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("pdf")
    ->Iterations(200)  // fixed, so that every call of the function is one whole round
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same rows by hand: one deferred transaction, prepared statements kept across sales.
void BM_BareSqliteSale(benchmark::State& state) {
    Shop& s = shop();
    sqlite3* d = s.bare;
    auto prep = [d](const char* sql) {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(d, sql, -1, &st, nullptr);
        must(rc == SQLITE_OK, sqlite3_errmsg(d));
        return st;
    };
    sqlite3_stmt* sale = prep(
        "INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, discount, vat, "
        "total, paid, change_due, payment_method, created_at, prices_incl, seller_id, seller_name, "
        "seller_tax, discount_pct, fiscal_status, fiscal_premise, fiscal_device, fiscal_number, "
        "zoi) VALUES (?1, ?2, NULL, 'Walk-in Customer', ?3, 0, ?4, ?3, 100000, ?5, 'Cash', "
        "'2026-12-13 10:00:00', 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    sqlite3_stmt* item = prep(
        "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal, vat_rate) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    sqlite3_stmt* stock = prep("UPDATE products SET stock = stock - ?1 WHERE id = ?2");
    auto run = [d](sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        must(rc == SQLITE_DONE, sqlite3_errmsg(d));
        sqlite3_reset(st);
    };
    std::int64_t total = 0;
    for (const CartLine& l : s.cart) total += l.price * l.qty;
    static std::int64_t id = bench::sales_count + 1'000'000;  // runs repeat: ids go on
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ++id;
        must(sqlite3_exec(d, "BEGIN DEFERRED", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
        const std::string number = "BARE-" + std::to_string(id);
        sqlite3_bind_int64(sale, 1, id);
        sqlite3_bind_text(sale, 2, number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(sale, 3, total);
        sqlite3_bind_int64(sale, 4, total * 22 / 122);
        sqlite3_bind_int64(sale, 5, 100000 - total);
        run(sale);
        for (const CartLine& l : s.cart) {
            sqlite3_bind_int64(item, 1, id);
            sqlite3_bind_int64(item, 2, l.product_id);
            sqlite3_bind_text(item, 3, l.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(item, 4, l.price);
            sqlite3_bind_int64(item, 5, l.qty);
            sqlite3_bind_int64(item, 6, l.price * l.qty);
            sqlite3_bind_double(item, 7, l.vat_rate);
            run(item);
            sqlite3_bind_int64(stock, 1, l.qty);
            sqlite3_bind_int64(stock, 2, l.product_id);
            run(stock);
        }
        must(sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    sqlite3_finalize(sale);
    sqlite3_finalize(item);
    sqlite3_finalize(stock);
    report(state, ms, "baseline");
}
BENCHMARK(BM_BareSqliteSale)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (p50s.contains("baseline") && median_of(p50s["baseline"]) > 0) {
        const double base = median_of(p50s["baseline"]);
        for (const char* name : {"without PDF", "with PDF"})
            if (p50s.contains(name))
                std::printf("complete_sale %s / bare SQLite (median of %zu rounds' p50): %.2f\n",
                            name, p50s[name].size(), median_of(p50s[name]) / base);
    }
    return 0;
}
