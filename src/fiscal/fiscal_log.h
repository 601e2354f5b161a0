#pragma once
// The fiscal log: the only diagnostic output of fiscal verification. Each line is stamped with
// the local time and goes to standard error and to kestrova-fiscal.log in the user's temporary
// folder. It never holds a password, key or token.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::fiscal {

// Writes "[%Y-%m-%d %H:%M:%S] [fiscal] {message}"; never fails and reports nothing.
void fiscal_log(std::string_view message);

// Where the log file goes; none when no private temporary folder is available.
std::optional<std::filesystem::path> fiscal_log_path();

}  // namespace kestrova::fiscal
