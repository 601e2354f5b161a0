/*
 * Runs one command at a time through the dispatcher into a sink that keeps the reply, opens new
 * databases with the program's tables, and times repeated calls of a command into p50, p95 and
 * reply-size counters.
 */
#include "command_shop.h"

#include "db/schema.h"
#include "json/reader.h"

namespace kestrova::bench {

const std::string& CommandShop::call(std::string name, std::string_view args, Sink& sink) {
    CommandCall c;
    c.name = std::move(name);
    c.args = *json::parse(args);
    // The deleter does nothing, so the Reply never frees the caller's stack-held sink.
    c.reply = Reply{std::shared_ptr<ReplySink>(&sink, [](ReplySink*) {})};
    c.app = ShellHandle{shell};
    dispatch_command(cell, std::move(c));
    return sink.text;
}

void open_new_database(Core& core, const std::filesystem::path& file) {
    auto conn = db::open(file);
    must_ok(conn);
    core.db = std::move(*conn);
    must_ok(db::setup_database(core.db));
}

double since_ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void count_percentiles(benchmark::State& state, const std::vector<double>& ms) {
    // percentile truncates the index: with 20 samples, p95 is index 0.95 × 19 = 18.05 → 18, the
    // second-largest time.
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
}

std::string timed_command(benchmark::State& state, CommandShop& shop, const std::string& name,
                          const std::string& args) {
    Sink sink;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        shop.call(name, args, sink);
        ms.push_back(since_ms(t0));
        benchmark::DoNotOptimize(sink.text.data());
        // Stops at the first rejected reply, so the check below ends the run with that error's
        // first 200 characters.
        if (!sink.ok) break;
    }
    must(sink.ok, name + " failed: " + sink.text.substr(0, 200));
    state.counters["reply_kib"] = static_cast<double>(sink.text.size()) / 1024.0;
    count_percentiles(state, ms);
    return std::move(sink.text);
}

}  // namespace kestrova::bench
