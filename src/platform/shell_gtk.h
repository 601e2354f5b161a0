#pragma once
// The WebKitGTK window behind run_shell, with options that only tests use.
#include <string>

#include "platform/shell.h"

namespace kestrova::platform {

struct GtkShellOptions {
    // A script added after the bridge script, at document start of the top frame. Tests use it to
    // drive the page; the shipped program passes none.
    std::string extra_user_script;
};

int run_gtk_shell(const ShellConfig& config, SetupHook setup, InvokeHandler invoke,
                  const GtkShellOptions& options);

// The address the window loads: the app's own scheme, which serves the embedded page files.
inline constexpr const char* app_scheme = "kestrova";
inline constexpr const char* app_origin = "kestrova://app";

}  // namespace kestrova::platform
