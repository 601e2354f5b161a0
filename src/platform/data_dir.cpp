/*
 * Picks the data folder and creates it. The rules read the environment through an EnvLookup, so a
 * caller can supply its own, and a value that is not valid UTF-8 counts as unset. prepare_data_dir
 * combines the real environment and program path, then creates the folder, making only its
 * private_part owner-only.
 */
#include "platform/data_dir.h"

#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "json/utf8.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace kestrova::platform {

namespace {

std::optional<std::string> unicode_var(const EnvLookup& env, const char* name) {
    auto v = env(name);
    // An invalid value is treated as unset, so the next rule applies.
    if (!v || !json::is_valid_utf8(*v)) return std::nullopt;
    return v;
}

// The error_code overload makes a path that cannot be checked count as absent instead of throwing.
// Any kind of entry counts, not only a folder.
bool something_named(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

}  // namespace

std::optional<std::filesystem::path> user_data_base(const EnvLookup& env) {
    if (auto xdg = unicode_var(env, "XDG_DATA_HOME"); xdg && !xdg->empty()) {
        std::filesystem::path p(*xdg);
        // The base-directory rules ignore a relative value.
        if (p.is_absolute()) return p;
    }
    if (auto home = unicode_var(env, "HOME"); home && !home->empty()) {
        std::filesystem::path p(*home);
        if (p.is_absolute()) return p / ".local" / "share";
    }
    return std::nullopt;
}

std::filesystem::path choose_data_dir(const DataDirInputs& in) {
    for (const char* name : {"KESTROVA_DATA_DIR", "POS_DATA_DIR"}) {
        // A set but empty variable yields an empty path, and prepare_data_dir then creates
        // nothing.
        if (auto v = unicode_var(in.env, name)) return std::filesystem::path(*v);
    }
    if (in.program && in.program->has_parent_path()) {
        auto dir = in.program->parent_path();
        for (const char* name : {"kestrova-data", "pos-data"}) {
            if (something_named(dir / name)) return dir / name;
        }
    }
    // With HOME=/home/a and no XDG_DATA_HOME, this gives
    // /home/a/.local/share/Kestrova/Kestrova/data.
    if (auto base = user_data_base(in.env)) return *base / "Kestrova" / "Kestrova" / "data";
    return std::filesystem::path("kestrova-data");
}

EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

std::filesystem::path private_part(const std::filesystem::path& dir, const EnvLookup& env) {
    // In the per-user location the program's own folders are all private; elsewhere the folder
    // that was named is, and whatever holds it is the user's business.
    if (auto base = user_data_base(env); base && dir == *base / "Kestrova" / "Kestrova" / "data")
        return *base / "Kestrova";
    return dir;
}

std::filesystem::path prepare_data_dir() {
    const EnvLookup env = process_env();
    auto dir = choose_data_dir({env, program_path()});
    // A failure is ignored here and surfaces when the database opens.
    if (!dir.empty()) (void)create_private_directories(dir, private_part(dir, env));
    return dir;
}

}  // namespace kestrova::platform
