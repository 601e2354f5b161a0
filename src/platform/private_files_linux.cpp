/*
 * Creates owner-only folders and files on Linux by passing mode 0700 to mkdir and 0600 to open.
 * create_private_directories collects the folders from private_from down to dir and lets
 * std::filesystem make any missing ones above them. It then makes each collected folder itself,
 * accepting ones that already exist. create_private_file creates a file exclusively and treats an
 * existing name as done.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace kestrova::platform {

namespace fs = std::filesystem;

Result<void> create_private_directories(const fs::path& dir, const fs::path& private_from) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return ok();
    // The folders from `private_from` down to `dir`, outermost first.
    std::vector<fs::path> own;
    // Example: dir "/a/b/c" with private_from "/a" gives "/a", "/a/b", "/a/b/c"; the walk also
    // stops at the root.
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        own.insert(own.begin(), p);
        if (p == private_from || p == p.parent_path()) break;
    }
    if (const fs::path above = own.front().parent_path(); !above.empty()) {
        fs::create_directories(above, ec);
        if (ec) return fail("creating " + above.string() + ": " + ec.message());
    }
    for (const fs::path& p : own) {
        // EEXIST is accepted, so a folder that is already there keeps its mode.
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("creating " + p.string() + ": " + std::strerror(errno));
    }
    return ok();
}

Result<void> create_private_file(const fs::path& file) {
    // With O_EXCL any existing name, a symlink included, fails with EEXIST and is left untouched.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return ok();
        return fail("creating " + file.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    return ok();
}

}  // namespace kestrova::platform
