/*
 * Keeps one process-wide launcher behind a mutex, and fails with a fixed text while none is set.
 */
#include <mutex>

#include "platform/installer.h"

namespace kestrova::platform {
namespace {

std::mutex launcher_mutex;
InstallerLauncher& launcher() {
    static InstallerLauncher l;
    return l;
}

}  // namespace

Result<void> start_installer(const std::filesystem::path& installer) {
    InstallerLauncher l;
    {
        std::lock_guard lock(launcher_mutex);
        // The launcher is copied so it runs without the lock, and a concurrent replacement does
        // not affect a run already started.
        l = launcher();
    }
    if (l) return l(installer);
    return fail("starting a Windows installer is not supported on this system");
}

void set_installer_launcher(InstallerLauncher l) {
    std::lock_guard lock(launcher_mutex);
    launcher() = std::move(l);
}

}  // namespace kestrova::platform
