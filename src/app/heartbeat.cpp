#include "app/heartbeat.h"

#include <thread>

#include "core/refresh.h"
#include "pos/fiscal_send.h"

namespace kestrova::app {

bool heartbeat_once(const CoreHandle& handle, const ShellHandle& app) {
    auto guard = lock_core(*handle);
    if (!guard) return false;
    // With fiscal verification on, sales the service never answered are sent again, at most
    // once per sweep interval; the refresh then runs whether or not a sweep did.
    fiscal_resend_sweep(guard->core(), handle, app, std::chrono::steady_clock::now());
    emit_pos_changed(app, guard->core());
    return true;
}

void heartbeat_worker(CoreHandle core, ShellHandle app) {
    while (heartbeat_once(core, app)) std::this_thread::sleep_for(heartbeat_period);
}

}  // namespace kestrova::app
