#pragma once
// Starting a downloaded installer: a new process without arguments, not waited for. On Windows
// the file's code signature is checked first; this system cannot run a Windows installer, so
// its implementation answers why not, and the page offers the download in the browser instead.
#include <filesystem>
#include <functional>

#include "json/result.h"

namespace kestrova::platform {

using InstallerLauncher = std::function<Result<void>(const std::filesystem::path& installer)>;

// Starts the installer; the failure is the system's reason text.
Result<void> start_installer(const std::filesystem::path& installer);

// Replaces the launcher for the whole process (tests record the call instead); an empty
// function restores the system's.
void set_installer_launcher(InstallerLauncher launcher);

}  // namespace kestrova::platform
