// kestrova: the program with its window.
// With KESTROVA_PRINT_LINKS set (make run does so when it starts the window on a virtual
// display), the customer display's and the work screen's addresses go to standard output, since
// nobody can see the window's connect dialog there.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/context.h"
#include "app/startup.h"
#include "server/connect.h"
#include "server/server.h"

namespace {

// The addresses only once the server has bound its port: a link to a port that another program
// (most often a Kestrova already running) holds would lead to that program instead.
void print_lan_links(const kestrova::Core& core, std::uint16_t port) {
    using namespace kestrova;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string status = server::read_server_status(*core.links.server_status);
    while (status.starts_with("Starting") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = server::read_server_status(*core.links.server_status);
    }
    auto info = server::connect_info(core.links.server_url, *core.links.server_status,
                                     *core.links.work_token);
    if (info.running) {
        std::printf("Customer display: %s\nWork screen:      %s\n", info.display_url.c_str(),
                    info.work_url.c_str());
    } else {
        std::printf(
            "The customer display and the work screen are not available in this run: %s\n"
            "Port %u is probably held by another Kestrova that is still running; close it, or give "
            "this "
            "one another web port in the settings.\n",
            status.c_str(), static_cast<unsigned>(port));
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    using namespace kestrova;
    auto backend = app::start_backend({});
    if (!backend) {
        std::fprintf(stderr, "Failed to open database: %s\n", backend.error().c_str());
        return 1;
    }
    if (const char* links = std::getenv("KESTROVA_PRINT_LINKS"); links && *links) {
        print_lan_links(backend->core->core, backend->web_port);
    }
    auto context = app::build_app_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        app::end_process(101);
    }
    app::end_process(run_shell(*context, backend->setup, backend->invoke));
}
