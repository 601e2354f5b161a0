// The installer download: 50 MiB from the HTTPS stand-in of the maker's web service (loopback),
// streamed to disk in 64 KiB reads. Reports throughput, the growth of peak resident memory during
// the download, and the number of "update-progress" events (200 for 52,428,800 bytes).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "admin/online.h"
#include "support/temp_dir.h"
#include "unit/admin/web_peer.h"

namespace {

using namespace kestrova;

struct CountingShell : ShellOps {
    std::atomic<std::uint64_t> events{0};
    std::atomic<std::uint64_t> last_done{0};
    void emit(std::string_view, std::string_view payload) override {
        ++events;
        // {"done":N,...}
        last_done = std::strtoull(std::string(payload.substr(8)).c_str(), nullptr, 10);
    }
    void set_window_title(std::string_view, std::string_view) override {}
    std::string window_title(std::string_view) override { return {}; }
    void request_exit(int) override {}
};

// Resident memory of this process in KiB: the current value, or the peak since the last reset.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_InstallerDownload50MiB(benchmark::State& state) {
    constexpr std::uint64_t size = 50ull << 20;
    test::WebCerts certs;
    if (!certs.ok) return state.SkipWithError("cannot make the test certificates");
    ::setenv("KESTROVA_EXTRA_CA_FILE", certs.ca.c_str(), 1);
    test::WebPeer peer(certs);
    if (!peer.port) return state.SkipWithError("the stand-in did not start");
    peer.routes({{"/k.exe", {{"body_size", size}}}});
    const online::Endpoints where{peer.base(), peer.base()};
    auto url = online::check_installer_address(peer.base("dl.localhost") + "/k.exe", where);
    if (!url) return state.SkipWithError(url.error().c_str());
    test::TempDir dir;
    auto shell = std::make_shared<CountingShell>();
    const ShellHandle app{shell};
    long growth_kib = 0;
    for (auto _ : state) {
        shell->events = 0;
        std::filesystem::remove(dir / "Kestrova_9_setup.exe");
        reset_peak_rss();
        const long before = status_kib("VmRSS:");
        auto r = online::download_installer_blocking(*url, dir / "Kestrova_9_setup.exe", app, where,
                                                     online::Timeouts{}.installer);
        if (!r) return state.SkipWithError(r.error().c_str());
        growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["events"] = static_cast<double>(shell->events.load());
    state.counters["last_done"] = static_cast<double>(shell->last_done.load());
    state.counters["rss_growth_MB"] = static_cast<double>(growth_kib) / 1024.0;
    ::unsetenv("KESTROVA_EXTRA_CA_FILE");
}
BENCHMARK(BM_InstallerDownload50MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
