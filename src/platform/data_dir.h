#pragma once
// Where the program keeps its data: the first rule that yields a folder wins.
//   1. KESTROVA_DATA_DIR, 2. POS_DATA_DIR (set and valid UTF-8; used unchanged, even empty),
//   3. "kestrova-data", then "pos-data" beside the program when something of that name exists,
//   4. the per-user folder (<user data>/Kestrova/Kestrova/data),
//   5. the relative "kestrova-data".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct DataDirInputs {
    EnvLookup env;                                 // the process environment in the program
    std::optional<std::filesystem::path> program;  // the program's own file, when known
};

// The per-user data base folder: XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; nullopt when neither can be named.
std::optional<std::filesystem::path> user_data_base(const EnvLookup& env);

// Applies the rules above; does not touch the file system except to test names beside the program.
std::filesystem::path choose_data_dir(const DataDirInputs& in);

// The real process environment.
EnvLookup process_env();

// The outermost folder of `dir` that start-up creates private (mode 0700): for the per-user
// folder <user data>/Kestrova, so that Kestrova/Kestrova/data all are; otherwise `dir` itself.
std::filesystem::path private_part(const std::filesystem::path& dir, const EnvLookup& env);

// choose_data_dir with the real environment and program path, then the folder is created with
// its parents (the private part of it only for its owner); a failure to create it is left for
// the database open to report.
std::filesystem::path prepare_data_dir();

}  // namespace kestrova::platform
