// Scan to view: cart_scan followed by pos_state through the dispatcher, on a shop with 20,000
// products, 5,000 customers and a 100-line cart. Reports latency and the size of the replies.
//
//   pos_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "commands/dispatcher.h"
#include "core/lookup_lists.h"
#include "db/schema.h"
#include "json/reader.h"
#include "pos/cart.h"
#include "pos/view.h"
#include "server/display_state.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

constexpr int product_count = 20'000;
constexpr int customer_count = 5'000;
constexpr int cart_lines = 100;

// Texts built by appending (GCC 12 warns falsely about "literal" + std::string at -O2).
template <class... T>
std::string cat(const T&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

void must(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::exit(1);
    }
}

struct NullShell : ShellOps {
    std::size_t bytes = 0;
    void emit(std::string_view, std::string_view payload) override { bytes += payload.size(); }
    void set_window_title(std::string_view, std::string_view) override {}
    std::string window_title(std::string_view) override { return {}; }
    void request_exit(int) override {}
};

struct Sink : ReplySink {
    std::string text;
    bool ok = false;
    void resolve(std::string json) override {
        ok = true;
        text = std::move(json);
    }
    void reject(std::string error) override {
        ok = false;
        text = std::move(error);
    }
};

struct Shop {
    kestrova::test::TempDir tmp;
    std::filesystem::path dir = tmp.path();
    CoreHandle cell = std::make_shared<CoreCell>();
    std::shared_ptr<NullShell> shell = std::make_shared<NullShell>();

    Shop() {
        Core& core = cell->core;
        auto conn = db::open(dir / "kestrova.sqlite3");
        must(bool(conn), conn ? "" : conn.error());
        core.db = std::move(*conn);
        auto setup = db::setup_database(core.db);
        must(bool(setup), setup ? "" : setup.error());
        core.settings = settings_default();
        core.links.display = server::make_display_handle();
        auto filled = db::with_transaction(core.db, [&]() -> Result<void> {
            if (auto r = db::execute_batch(core.db, "DELETE FROM products;"); !r) return r;
            auto product =
                db::prepare(core.db,
                            "INSERT INTO products(id, name, barcode, price, stock, low_stock) "
                            "VALUES (?1, ?2, ?3, ?4, 1000000, 20)");
            if (!product) return fail(product.error());
            for (int i = 1; i <= product_count; ++i) {
                auto r = product->run({i, cat("Product number ", std::to_string(i)),
                                       std::to_string(3800000000000 + i), 100 + (i * 37) % 100000});
                if (!r) return fail(r.error());
            }
            auto customer =
                db::prepare(core.db,
                            "INSERT INTO customers(name, email, company, is_buyer, is_supplier) "
                            "VALUES (?1, ?2, ?3, 1, ?4)");
            if (!customer) return fail(customer.error());
            for (int i = 1; i <= customer_count; ++i) {
                auto r =
                    customer->run({cat("Customer ", std::to_string(i)),
                                   cat("c", std::to_string(i), "@example.com"),
                                   i % 3 == 0 ? cat("Company ", std::to_string(i)) : std::string(),
                                   i % 10 == 0 ? 1 : 0});
                if (!r) return fail(r.error());
            }
            return ok();
        });
        must(bool(filled), filled ? "" : filled.error());
        reload_lookup_lists(core);
        for (int i = 1; i <= cart_lines; ++i) cart_add(core, i * 97);
        must(core.pos.cart.size() == cart_lines, "cart not filled");
        core.changed = false;
        core.toasts.clear();
    }
    const std::string& call(std::string name, std::string_view args, Sink& sink) {
        CommandCall c;
        c.name = std::move(name);
        c.args = *json::parse(args);
        c.reply = Reply{std::shared_ptr<ReplySink>(&sink, [](ReplySink*) {})};
        c.app = ShellHandle{shell};
        dispatch_command(cell, std::move(c));
        return sink.text;
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// A barcode of a product already in the cart: the scan adds one unit to its line.
std::string scan_args(int i) {
    return cat("{\"code\":\"", std::to_string(3800000000000 + ((i % cart_lines) + 1) * 97), "\"}");
}

void BM_ScanThenState(benchmark::State& state) {
    Shop& s = shop();
    Sink scan, view;
    int i = 0;
    for (auto _ : state) {
        s.call("cart_scan", scan_args(i++), scan);
        s.call("pos_state", "{}", view);
        benchmark::DoNotOptimize(view.text.data());
    }
    must(scan.ok && scan.text == "true" && view.ok,
         cat("scan or state failed: ", scan.text, view.text.substr(0, 80)));
    state.counters["view_bytes"] = static_cast<double>(view.text.size());
    state.counters["lines"] = static_cast<double>(s.cell->core.pos.cart.size());
}
BENCHMARK(BM_ScanThenState)->Unit(benchmark::kMillisecond);

void BM_ScanOnly(benchmark::State& state) {
    Shop& s = shop();
    Sink scan;
    int i = 0;
    for (auto _ : state) s.call("cart_scan", scan_args(i++), scan);
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

void BM_StateOnly(benchmark::State& state) {
    Shop& s = shop();
    Sink view;
    for (auto _ : state) s.call("pos_state", "{}", view);
    state.counters["view_bytes"] = static_cast<double>(view.text.size());
}
BENCHMARK(BM_StateOnly)->Unit(benchmark::kMillisecond);

// The share of the customer list: the same view built and written with no customers listed.
void BM_ViewWithoutCustomers(benchmark::State& state) {
    Shop& s = shop();
    Core& core = s.cell->core;
    auto customers = std::move(core.lookups.customers);
    core.lookups.customers.clear();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = json::to_json(build_pos_view(core));
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    core.lookups.customers = std::move(customers);
    state.counters["view_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ViewWithoutCustomers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
