#pragma once
// Opens a file, folder or link with the user's default application. The target is passed as
// one argument to the system opener (xdg-open on Linux), never through a shell.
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

// Starts `program` (looked up in PATH) with the single argument `target` and waits a short
// while for its exit status; an opener still running after that is reaped in the background
// and counts as success.
Result<void> run_opener_program(const std::string& program, const std::string& target);

}  // namespace kestrova::platform
