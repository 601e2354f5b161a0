/*
 * Reports the running program's file through the /proc/self/exe link and the working folder,
 * giving nullopt when either call fails or yields an empty path.
 */
#include "platform/paths.h"

#include <system_error>

namespace kestrova::platform {

std::optional<std::filesystem::path> program_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace kestrova::platform
