#pragma once
// Deliberate crashes for the kill tests, in kestrova-e2e-host only. The window program never
// calls allow_crash_points(), so there every call below costs one relaxed load and does nothing.
//
// In the test host the environment says where the process ends with SIGKILL:
//   KESTROVA_CRASH_AT=<point>[#k]  at the k-th passing (default the first) of a named point;
//   KESTROVA_CRASH_IO=<n>          at the n-th database write, sync, truncation or deletion;
//   KESTROVA_CRASH_TRACE=<file>    appends each point passed ("point NAME") and each counted
//                                  I/O ("io N KIND FILE") to the file, so a test learns which
//                                  points and I/O numbers an operation spans.
#include <string_view>

namespace kestrova::platform {

// Reads the variables above; called once by kestrova-e2e-host before the database opens.
void allow_crash_points();

// Whether allow_crash_points() found any of the variables set.
bool crash_points_active();

// A named moment: the operation has reached `name` (e.g. "sale stored").
void crash_point(std::string_view name);

// One database I/O of kind `kind` ("write", "sync", "truncate", "delete") on `file`.
void crash_io(std::string_view kind, std::string_view file);

}  // namespace kestrova::platform
