// Reading JSON text: our text reader against nlohmann's parser (which it replaced for command
// arguments), on a goods received note of 2,000 lines, and a record read straight from text.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/record.h"
#include "models/documents.h"

namespace {

using namespace kestrova;

std::string grn_text(int lines) {
    std::string t =
        R"({"header":{"id":7,"number":"P-2026-0001","date":"2026-03-01","supplier_id":3,)"
        R"("supplier_name":"Dobavitelj d.o.o.","delivery_note":"DN 55","delivery_date":"2026-02-28",)"
        R"("sales_unit":"Trgovina","status":"draft","update_prices":true},"lines":[)";
    for (int i = 0; i < lines; ++i) {
        if (i) t += ',';
        t += R"({"product_id":)" + (i % 5 ? std::to_string(i) : std::string("null")) +
             R"(,"code":"38300)" + std::to_string(i) + R"(","name":"Izdelek št. )" +
             std::to_string(i) + R"(","unit":"kos","qty":)" + std::to_string(1 + i % 40) +
             R"(,"value":)" + std::to_string(100 + i * 7) + R"(,"margin_pct":)" +
             std::to_string(12.5 + i % 9) + R"(,"vat_rate":22.0})";
    }
    t += "]}";
    return t;
}

// The 2,000-line text is built once, on first use, and shared by every benchmark, so building it
// never falls inside a timed loop.
const std::string& text() {
    static const std::string t = grn_text(2000);
    return t;
}

void BM_ParseText_Ours(benchmark::State& state) {
    for (auto _ : state) {
        auto v = json::parse(text());
        benchmark::DoNotOptimize(v);
    }
    // Bytes are counted as iterations times text size, so both parsers report throughput over the
    // same input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_ParseText_Ours)->Unit(benchmark::kMillisecond);

void BM_ParseText_Nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        // With no callback and exceptions off, nlohmann returns a discarded value on bad input
        // instead of throwing, so the loop times parsing alone.
        auto v = nlohmann::json::parse(text(), nullptr, false);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_ParseText_Nlohmann)->Unit(benchmark::kMillisecond);

// The two-step path: parse into a generic value, then map it onto GrnDoc. It pairs with the direct
// read below, and a failed read stops the run with the reader's message.
void BM_GrnDocFromParsedValue(benchmark::State& state) {
    for (auto _ : state) {
        auto v = json::parse(text());
        auto doc = json::read_value<GrnDoc>(*v);
        if (!doc) state.SkipWithError(doc.error().c_str());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_GrnDocFromParsedValue)->Unit(benchmark::kMillisecond);

void BM_GrnDocStraightFromText(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = json::from_json_text<GrnDoc>(text());
        if (!doc) state.SkipWithError(doc.error().c_str());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_GrnDocStraightFromText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
