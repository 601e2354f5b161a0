#pragma once
// The heartbeat: every 5 s the fiscal resend sweep gets its chance (Core's fiscal send pipeline
// decides whether one is due) and, whether fiscal verification is on or off, the point-of-sale
// refresh runs once, so a work-screen notice leaves the display state soon after its 4 s, and
// the display state (shop name, language, currency) is published as soon as the program runs,
// before any command.
#include <chrono>

#include "core/core.h"
#include "platform/shell.h"

namespace kestrova::app {

inline constexpr std::chrono::seconds heartbeat_period{5};

// One beat under the Core lock; false when the lock is poisoned, which ends the worker.
bool heartbeat_once(const CoreHandle& core, const ShellHandle& app);

// The thread body: a beat at once, then one every period, for the life of the process (or
// until Core's lock is poisoned).
void heartbeat_worker(CoreHandle core, ShellHandle app);

}  // namespace kestrova::app
