#pragma once
// The application context: identity and the one window "main".
#include <string_view>

#include "json/result.h"
#include "platform/shell.h"

namespace kestrova::app {

inline constexpr std::string_view product_name = "Kestrova";
inline constexpr std::string_view identifier = "com.kestrova.pos";

// The window options: title "Kestrova", 1360 x 820, at least 1024 x 640, centred.
ShellConfig app_context();

// app_context built on its own thread with an 8 MiB stack; the failure text names the thread.
Result<ShellConfig> build_app_context();

}  // namespace kestrova::app
