// customer_save through the dispatcher among 5,000 customers: the write, the reload of the
// customer list and the refresh that follows are all inside the timed call. Each call is timed
// on its own; the counters give its p50 and p95 in milliseconds.
//
//   people_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "command_shop.h"
#include "core/lookup_lists.h"
#include "core/refresh.h"
#include "db/drafts.h"

using namespace kestrova;

namespace {

using kestrova::bench::CommandShop;
using kestrova::bench::must;
using kestrova::bench::must_ok;
using kestrova::bench::Sink;

// The number of customers inserted. It is also the modulus that keeps edited ids within 1..5,000.
constexpr int customers = 5000;

// Counts what the refresh sends, so that it is not optimised away.
struct CountingShell : ShellOps {
    // Only emit is counted; the other shell operations do nothing, so they add no cost to the
    // refresh.
    std::size_t events = 0;
    void emit(std::string_view, std::string_view) override { ++events; }
    void set_window_title(std::string_view, std::string_view) override {}
    std::string window_title(std::string_view) override { return {}; }
    void request_exit(int) override {}
};

// The shell handed to the base is kept here as well, so the benchmarks can read its event count
// after the calls.
struct Shop : CommandShop {
    std::shared_ptr<CountingShell> counting;

    // The base is constructed first, from counting_shell, and only then is the pointer moved into
    // counting.
    explicit Shop(std::shared_ptr<CountingShell> counting_shell = std::make_shared<CountingShell>())
        : CommandShop(counting_shell), counting(std::move(counting_shell)) {
        Core& core = cell->core;
        bench::open_new_database(core, dir / "kestrova.sqlite3");
        must_ok(db::ensure_query_indexes(core.db));  // as start-up leaves the database
        core.settings = settings_default();
        // All 5,000 inserts run in one transaction. A failed prepare or run returns its error, and
        // must_ok stops the benchmark.
        must_ok(db::with_transaction(core.db, [&]() -> Result<void> {
            // ?1 is bound twice, so name and company hold the same text. For i = 0 the customer is
            // not a buyer (0 % 4 == 0) but is a supplier (0 % 3 == 0).
            auto st = db::prepare(core.db,
                                  "INSERT INTO customers(name, phone, email, company, vat_number, "
                                  "address, country, is_buyer, is_supplier) VALUES (?1, ?2, ?3, "
                                  "?1, ?4, ?5, 'SI', ?6, ?7)");
            if (!st) return fail(st.error());
            for (int i = 0; i < customers; ++i) {
                const std::string n = std::to_string(i);
                auto r = st->run({"Customer " + n + " d.o.o.", "0803" + n, "c" + n + "@example.si",
                                  "SI" + std::to_string(10000000 + i),
                                  "Street " + n + "\n1000 Ljubljana", i % 4 != 0, i % 3 == 0});
                if (!r) return fail(r.error());
            }
            return ok();
        }));
        reload_lookup_lists(core);
        // Makes sure the reload picked up at least as many customers as were inserted.
        must(core.lookups.customers.size() >= customers, "customers not loaded");
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// An id of 0 is what the insert benchmark passes. The company and email values carry leading and
// trailing spaces, and n makes each call's text different.
std::string customer_args(long id, long n) {
    const std::string s = std::to_string(n);
    return R"({"select_new":true,"customer":{"id":)" + std::to_string(id) + R"(,"name":"Edited )" +
           s + R"(","company":" Edited )" + s + R"( d.o.o. ","phone":"041 000 )" + s +
           R"(","email":" e)" + s +
           R"(@example.si ","vat_number":"SI12345678","address":"Main 1","country":"SI",)"
           R"("is_buyer":true,"is_supplier":false}})";
}

void run_saves(benchmark::State& state, bool insert) {
    Shop& s = shop();
    Sink sink;
    std::vector<double> ms;
    long n = 0;
    for (auto _ : state) {
        // In edit mode n picks the ids in turn: n = 0 gives id 1, n = 4,999 gives id 5,000, and n
        // = 5,000 gives id 1 again.
        const std::string args = customer_args(insert ? 0 : 1 + (n % customers), n);
        ++n;
        // Only the dispatcher call is timed; building the arguments stays outside it.
        const auto t0 = std::chrono::steady_clock::now();
        s.call("customer_save", args, sink);
        ms.push_back(bench::since_ms(t0));
        // The reply is checked after the time is taken, so the check adds nothing to the
        // measurement.
        must(sink.ok, "customer_save failed: " + sink.text);
    }
    // Read once the loop is over, so after the insert benchmark it shows how far the list grew.
    state.counters["customers"] = static_cast<double>(s.cell->core.lookups.customers.size());
    bench::count_percentiles(state, ms);
    benchmark::DoNotOptimize(s.counting->events);
}

void BM_CustomerSaveEdit(benchmark::State& state) {
    run_saves(state, false);
}
BENCHMARK(BM_CustomerSaveEdit)->Unit(benchmark::kMillisecond);

void BM_CustomerSaveNew(benchmark::State& state) {
    run_saves(state, true);
}
BENCHMARK(BM_CustomerSaveNew)->Unit(benchmark::kMillisecond);

// The two parts of a save that grow with the list: the reload and the refresh.
void BM_ReloadCustomers(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) {
        // The reload runs under the core lock, the same as inside a save.
        auto g = lock_core(*s.cell);
        reload_customers(**g);
        benchmark::DoNotOptimize((*g)->lookups.customers.data());
    }
}
BENCHMARK(BM_ReloadCustomers)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
    Shop& s = shop();
    for (auto _ : state) {
        auto g = lock_core(*s.cell);
        (*g)->changed = true;
        emit_pos_changed(ShellHandle{s.shell}, **g);
    }
    benchmark::DoNotOptimize(s.counting->events);
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
