#pragma once
// The command benchmarks' shop: a Core on a database in a temporary folder that takes commands
// through the dispatcher as the window's bridge does, and the timing of one command a call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "json/result.h"
#include "support/temp_dir.h"

namespace kestrova::bench {

// Ends the run with the failure's text when a step of the set-up failed.
template <class T>
void must_ok(const Result<T>& r) {
    must(bool(r), r ? std::string() : r.error());
}

struct CommandShop {
    test::TempDir dir;
    CoreHandle cell = std::make_shared<CoreCell>();
    std::shared_ptr<ShellOps> shell;

    explicit CommandShop(std::shared_ptr<ShellOps> shell_ops = std::make_shared<NullShell>())
        : shell(std::move(shell_ops)) {}

    // Sends one command; its answer lands in `sink`, whose text is returned.
    const std::string& call(std::string name, std::string_view args, Sink& sink);
};

// Opens a new database at `file` as the Core's and makes the program's tables in it.
void open_new_database(Core& core, const std::filesystem::path& file);

double since_ms(std::chrono::steady_clock::time_point t0);

// The p50 and p95 of the timed calls, in milliseconds, as the benchmark's counters.
void count_percentiles(benchmark::State& state, const std::vector<double>& ms);

// Sends command `name` with `args` once an iteration, each call timed on its own, and counts
// p50, p95 and the reply's size; a failing command ends the run. The last reply's text.
std::string timed_command(benchmark::State& state, CommandShop& shop, const std::string& name,
                          const std::string& args);

}  // namespace kestrova::bench
