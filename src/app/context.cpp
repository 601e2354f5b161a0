/*
 * Provides the main window's options, and build_app_context runs app_context on a separate thread
 * with platform::context_stack, joining before it returns the options.
 */
#include "app/context.h"

#include "platform/threads.h"

namespace kestrova::app {

ShellConfig app_context() {
    ShellConfig c;
    c.title = std::string(product_name);
    c.width = 1360;
    c.height = 820;
    c.min_width = 1024;
    c.min_height = 640;
    c.centered = true;
    c.identifier = std::string(identifier);
    return c;
}

Result<ShellConfig> build_app_context() {
    ShellConfig config;
    auto r = platform::run_and_join("", platform::context_stack, [&] { config = app_context(); });
    if (!r) return fail("unable to create thread with 8MiB stack");
    return config;
}

}  // namespace kestrova::app
