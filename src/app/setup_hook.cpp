#include "app/setup_hook.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/heartbeat.h"
#include "app/startup.h"
#include "platform/threads.h"
#include "pos/remote_worker.h"
#include "pos/window_title.h"

namespace kestrova::app {

namespace {

void start_or_stop(std::string name, std::function<void()> body) {
    if (auto r =
            platform::spawn_detached(std::move(name), platform::default_stack, std::move(body));
        !r) {
        std::fprintf(stderr, "error while running Kestrova: cannot start a background thread: %s\n",
                     r.error().c_str());
        end_process(101);
    }
}

}  // namespace

void title_thread(CoreHandle core, ShellHandle app) {
    // A poisoned lock leaves the window's title as the shell made it.
    (void)with_core(*core, [&](Core& c) { set_main_window_title(c, app); });
}

SetupHook make_setup_hook(CoreHandle core, server::RemoteReceiver remote_rx) {
    // The shell keeps the hook (a copyable function) until it calls it; the receiving end is
    // handed on exactly once.
    auto rx = std::make_shared<std::optional<server::RemoteReceiver>>(std::move(remote_rx));
    return [core, rx](ShellHandle app) {
        if (*rx) {
            auto receiver = std::make_shared<server::RemoteReceiver>(std::move(**rx));
            rx->reset();
            start_or_stop("remote-commands", [core, app, receiver] {
                remote_command_worker(core, app, std::move(*receiver));
            });
        }
        start_or_stop("window-title", [core, app] { title_thread(core, app); });
        // The 5 s heartbeat; the fiscal resend will run on it (see heartbeat.cpp).
        start_or_stop("heartbeat", [core, app] { heartbeat_worker(core, app); });
    };
}

}  // namespace kestrova::app
