// kestrova-e2e-host: the same backend behind the loopback bridge, for browser tests.
//   kestrova-e2e-host --bridge-file PATH [--web-port N]
// The data folder is chosen as usual (KESTROVA_DATA_DIR). Nothing is ever opened with the
// desktop's opener: with KESTROVA_OPENER_LOG set, each target is appended to that file as one
// line and the open succeeds; without it every open fails. KESTROVA_FISCAL_BASE points fiscal
// verification (both environments) at a stand-in service on loopback; the other stand-in
// addresses of the outside services (KESTROVA_WEB_BASE, …) are honoured here too, never in
// the window program. KESTROVA_FISCAL_SWEEP_SECONDS shortens the 120 s between two fiscal
// resend sweeps, so a test sees a resend without waiting minutes. KESTROVA_CRASH_AT,
// KESTROVA_CRASH_IO and KESTROVA_CRASH_TRACE end the process with SIGKILL at a named point or
// database I/O, for the kill tests (platform/crash_points.h).
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/startup.h"
#include "db/crash_vfs.h"
#include "fiscal/client.h"
#include "platform/crash_points.h"
#include "platform/opener.h"
#include "platform/shell_http.h"
#include "platform/test_endpoints.h"
#include "pos/fiscal_send.h"

namespace {

int usage(const char* why) {
    std::fprintf(
        stderr,
        "kestrova-e2e-host: %s\nusage: kestrova-e2e-host --bridge-file PATH [--web-port N]\n", why);
    return 2;
}

void install_opener_recorder() {
    const char* log = std::getenv("KESTROVA_OPENER_LOG");
    if (!log || !*log) {
        kestrova::platform::set_opener([](const std::string&) -> kestrova::Result<void> {
            return kestrova::fail("opening is off in the test host");
        });
        return;
    }
    std::string path = log;
    kestrova::platform::set_opener([path](const std::string& target) -> kestrova::Result<void> {
        static std::mutex m;
        std::lock_guard lock(m);
        std::ofstream out(path, std::ios::app);
        out << target << '\n';
        if (!out) return kestrova::fail("cannot write " + path);
        return kestrova::ok();
    });
}

void install_fiscal_base() {
    const char* base = std::getenv("KESTROVA_FISCAL_BASE");
    if (!base || !*base) return;
    if (auto r = kestrova::fiscal::set_fiscal_base_override(base); !r)
        std::fprintf(stderr, "KESTROVA_FISCAL_BASE ignored (%s): %s\n", r.error().c_str(), base);
}

void install_sweep_interval() {
    const char* text = std::getenv("KESTROVA_FISCAL_SWEEP_SECONDS");
    if (!text || !*text) return;
    std::string_view v = text;
    long long seconds = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (ec != std::errc() || p != v.data() + v.size() || seconds < 0) {
        std::fprintf(stderr, "KESTROVA_FISCAL_SWEEP_SECONDS ignored: %s\n", text);
        return;
    }
    kestrova::set_fiscal_sweep_interval(std::chrono::seconds(seconds));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    platform::HttpShellConfig shell;
    app::StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--bridge-file" && i + 1 < argc) {
            shell.bridge_file = argv[++i];
        } else if (a == "--web-port" && i + 1 < argc) {
            std::string_view v = argv[++i];
            unsigned port = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc() || p != v.data() + v.size() || port > 65535)
                return usage("--web-port needs a port number");
            options.web_port = static_cast<std::uint16_t>(port);
        } else {
            return usage("unknown argument");
        }
    }
    if (shell.bridge_file.empty()) return usage("--bridge-file is required");
    install_opener_recorder();
    install_fiscal_base();
    install_sweep_interval();
    platform::allow_test_endpoints();
    platform::allow_crash_points();
    if (platform::crash_points_active()) db::install_crash_vfs();

    auto backend = app::start_backend(options);
    if (!backend) {
        std::fprintf(stderr, "Failed to open database: %s\n", backend.error().c_str());
        return 1;
    }
    auto context = app::build_app_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        app::end_process(101);
    }
    shell.title = context->title;
    app::end_process(platform::run_http_shell(shell, backend->setup, backend->invoke));
}
