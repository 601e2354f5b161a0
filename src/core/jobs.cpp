/*
 * Starts a background job on its own detached thread, which owns moved-in copies of the job, its
 * name and both handles, so the job may outlive the command that started it; any exception is
 * caught on that thread and printed to standard error.
 */
#include "core/jobs.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "platform/threads.h"

namespace kestrova {

namespace {

// Flushed at once so the line appears even if the process ends soon after.
void report_failure(const std::string& name, const char* what) {
    std::fprintf(stderr, "Kestrova: background job %s failed: %s\n", name.c_str(), what);
    std::fflush(stderr);
}

}  // namespace

Result<void> spawn_job(std::string name, CoreHandle core, ShellHandle app, Job job) {
    // Copied first: name is also moved into the lambda in this same call, and the order in which
    // the call's arguments are evaluated is unspecified.
    std::string thread_name = name;
    return platform::spawn_detached(std::move(thread_name), platform::default_stack,
                                    [name = std::move(name), core = std::move(core),
                                     app = std::move(app), job = std::move(job)] {
                                        // Nothing may leave a detached thread: std::terminate would
                                        // end the whole program.
                                        try {
                                            job(core, app);
                                        } catch (const std::exception& e) {
                                            report_failure(name, e.what());
                                        } catch (...) {
                                            report_failure(name, "unknown exception");
                                        }
                                    });
}

}  // namespace kestrova
