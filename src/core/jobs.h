#pragma once
// Background jobs: work started under the Core lock that finishes later on its own named
// thread and locks Core again itself (the sale output, a fiscal send, a test e-mail, printing).
//
//   ctx.spawn_job("sale-output", [sale](const CoreHandle& core, const ShellHandle& app) {
//       auto written = write_pdf(sale);               // no lock held while it works
//       auto g = lock_core(*core);                    // after the command released Core
//       if (!g) return;                               // poisoned: nothing to report to
//       queue_toast(**g, ..., true);
//       emit_pos_changed(app, **g);
//   });
#include <functional>
#include <string>

#include "core/core.h"
#include "json/result.h"
#include "platform/shell.h"

namespace kestrova {

using Job = std::function<void(const CoreHandle& core, const ShellHandle& app)>;

// Starts `job` on a new detached thread named `name` (cut to the system's limit). An exception
// leaving the job ends only the job: it poisons Core only when it unwinds through a held
// guard, and it is reported on standard error as "background job {name} failed: {what}".
// The failure is the system's reason when the thread cannot be started.
Result<void> spawn_job(std::string name, CoreHandle core, ShellHandle app, Job job);

}  // namespace kestrova
