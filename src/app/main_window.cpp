// kestrova: the program with its window.
#include <cstdio>

#include "app/context.h"
#include "app/startup.h"

int main() {
    using namespace kestrova;
    auto backend = app::start_backend({});
    if (!backend) {
        std::fprintf(stderr, "Failed to open database: %s\n", backend.error().c_str());
        return 1;
    }
    auto context = app::build_app_context();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        app::end_process(101);
    }
    app::end_process(run_shell(*context, backend->setup, backend->invoke));
}
