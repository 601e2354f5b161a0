#pragma once
// Opens a file, folder or link with the user's default application. The target is passed as
// one argument to the system opener (xdg-open on Linux), never through a shell.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "json/result.h"

namespace kestrova::platform {

using Opener = std::function<Result<void>(const std::string& target)>;

// Opens `target` with the installed opener; the failure is the reason text.
Result<void> open_with_system(std::string_view target);

// Replaces the opener for the whole process (tests and the test host record calls instead of
// starting programs); an empty function restores the system opener.
void set_opener(Opener opener);

// How long the opener waits for its handler's exit status. xdg-open fails within a moment
// when nothing can open the target; in some desktops it stays until the viewer is closed, so
// the wait is kept short (the command that opens waits this long at most).
inline constexpr std::chrono::milliseconds opener_wait{2000};

// Starts `program` (looked up in PATH) with the single argument `target` and waits up to
// `wait` for its exit status. A failing exit is the failure: the last line the program wrote
// to its standard error with its exit status, or the exit status alone. A program still
// running after the wait counts as success and is reaped in the background. Its standard error
// is passed on to ours as well.
Result<void> run_opener_program(const std::string& program, const std::string& target,
                                std::chrono::milliseconds wait = opener_wait);

}  // namespace kestrova::platform
