#include "app/heartbeat.h"

#include <thread>

#include "core/refresh.h"

namespace kestrova::app {

bool heartbeat_once(CoreCell& cell, const ShellHandle& app) {
    auto guard = lock_core(cell);
    if (!guard) return false;
    emit_pos_changed(app, guard->core());
    // The fiscal resend joins here, under the same lock, with the fiscal send pipeline: with
    // fiscal verification on, sales the service never answered are sent again, at most once
    // every 120 s (core.fiscal.last_fiscal_sweep).
    return true;
}

void heartbeat_worker(CoreHandle core, ShellHandle app) {
    while (heartbeat_once(*core, app)) std::this_thread::sleep_for(heartbeat_period);
}

}  // namespace kestrova::app
