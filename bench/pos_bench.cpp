// Scan to view: cart_scan followed by pos_state through the dispatcher, on a shop with 20,000
// products, 5,000 customers and a 100-line cart. Reports latency and the size of the replies.
//
//   pos_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "json/record.h"
#include "pos/cart.h"
#include "pos/view.h"
#include "server/display_state.h"

using namespace kestrova;

namespace {

// Products get the ids 1..20,000; the cart picks its products from among them.
constexpr int product_count = 20'000;
constexpr int customer_count = 5'000;
constexpr int cart_lines = 100;

// Texts built by appending (GCC 12 warns falsely about "literal" + std::string at -O2).
template <class... T>
std::string cat(const T&... parts) {
    // Appends each part in order, so each part must be a type that std::string::append accepts.
    std::string out;
    (out.append(parts), ...);
    return out;
}

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::Sink;

struct Shop : CommandShop {
    Shop() {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        core.settings = settings_default();
        core.links.display = server::make_display_handle();
        auto filled = db::with_transaction(core.db, [&]() -> Result<void> {
            // Empties products first, so the explicit ids 1..20,000 inserted next are the only
            // rows.
            if (auto r = db::execute_batch(core.db, "DELETE FROM products;"); !r) return r;
            auto product =
                db::prepare(core.db,
                            "INSERT INTO products(id, name, barcode, price, stock, low_stock) "
                            "VALUES (?1, ?2, ?3, ?4, 1000000, 20)");
            if (!product) return fail(product.error());
            for (int i = 1; i <= product_count; ++i) {
                // The barcode is 3800000000000 + i, so product 97 scans as 3800000000097. The
                // price is 100 + (i * 37) % 100000, so product 1 costs 137.
                auto r = product->run({i, cat("Product number ", std::to_string(i)),
                                       std::to_string(3800000000000 + i), 100 + (i * 37) % 100000});
                if (!r) return fail(r.error());
            }
            auto customer =
                db::prepare(core.db,
                            "INSERT INTO customers(name, email, company, is_buyer, is_supplier) "
                            "VALUES (?1, ?2, ?3, 1, ?4)");
            if (!customer) return fail(customer.error());
            // Every third customer has a company and every tenth is also a supplier; the others
            // leave the company empty.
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
        bench::must_ok(filled);
        reload_lookup_lists(core);
        // Adds products 97, 194, … 9,700. All 100 are distinct and within 20,000, so the cart ends
        // with 100 separate lines, which the next line checks.
        for (int i = 1; i <= cart_lines; ++i) cart_add(core, i * 97);
        must(core.pos.cart.size() == cart_lines, "cart not filled");
        // Clears the changed flag and the toasts that filling the cart left behind, so the first
        // timed call starts from a settled state.
        core.changed = false;
        core.toasts.clear();
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// A barcode of a product already in the cart: the scan adds one unit to its line.
std::string scan_args(int i) {
    // i = 0 maps to product 97, i = 99 to 9,700 and i = 100 back to 97. Each scan therefore hits a
    // line already in the cart: the cart stays at 100 lines while its quantities grow.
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
    // Only the last replies are checked, and the scan is expected to answer exactly "true".
    must(scan.ok && scan.text == "true" && view.ok,
         cat("scan or state failed: ", scan.text, view.text.substr(0, 80)));
    state.counters["view_bytes"] = static_cast<double>(view.text.size());
    // Shows that the scans raised quantities without adding lines.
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
    // Moves the customer list out for the loop and puts it back after it, so later benchmarks on
    // the shared shop still see it.
    auto customers = std::move(core.lookups.customers);
    core.lookups.customers.clear();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Builds and writes the view directly, without the dispatcher or the lock.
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
