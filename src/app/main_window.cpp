// kestrova: the program with its window.
// With KESTROVA_PRINT_LINKS set (make run does so when it starts the window on a virtual
// display), the customer display's and the work screen's addresses go to standard output, since
// nobody can see the window's connect dialog there.
#include <cstdio>
#include <cstdlib>

#include "app/context.h"
#include "app/startup.h"
#include "server/connect.h"

int main() {
    using namespace kestrova;
    auto backend = app::start_backend({});
    if (!backend) {
        std::fprintf(stderr, "Failed to open database: %s\n", backend.error().c_str());
        return 1;
    }
    if (const char* links = std::getenv("KESTROVA_PRINT_LINKS"); links && *links) {
        const Core& core = backend->core->core;
        auto info = server::connect_info(core.links.server_url, *core.links.server_status, *core.links.work_token);
        std::printf("Customer display: %s\nWork screen:      %s\n", info.display_url.c_str(), info.work_url.c_str());
        std::fflush(stdout);
    }
    auto context = app::build_app_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        app::end_process(101);
    }
    app::end_process(run_shell(*context, backend->setup, backend->invoke));
}
