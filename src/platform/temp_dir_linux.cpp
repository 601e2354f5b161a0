/*
 * Makes or reuses a per-user folder under $TMPDIR or /tmp. It returns the folder only after lstat
 * shows a real directory owned by the effective user. Any group or other permission bits are
 * cleared, and the folder is refused if chmod fails.
 */
#include "platform/temp_dir.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::platform {

std::optional<std::filesystem::path> private_temp_dir() {
    const char* env = std::getenv("TMPDIR");
    const std::filesystem::path base = env && *env ? env : "/tmp";
    const std::filesystem::path dir = base / ("kestrova-" + std::to_string(::geteuid()));
    ::mkdir(dir.c_str(), 0700);  // an existing folder is checked below
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

}  // namespace kestrova::platform
