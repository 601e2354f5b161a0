#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/crash_points.h"

namespace kestrova::platform {

namespace {

std::string os_error_text(int err) {
    return std::generic_category().message(err);
}

// Closes the descriptor and removes the unfinished file unless the rename went through.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep) ::unlink(path.c_str());
    }
};

Result<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return ok();
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    TempFile tmp;
    for (int attempt = 0;; ++attempt) {
        tmp.path = path;
        std::string name = ".";
        name += path.filename().string();
        name += '.';
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(counter.fetch_add(1));
        name += ".tmp";
        tmp.path.replace_filename(name);
        // 0666 before the umask: the finished document gets the permissions of any new file.
        tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (tmp.fd >= 0) break;
        if (errno != EEXIST || attempt > 100) {
            tmp.keep = true;  // nothing was created
            return fail(os_error_text(errno));
        }
    }
    constexpr std::size_t kBuffer = 8192;
    for (std::size_t at = 0; at < bytes.size(); at += kBuffer) {
        const std::size_t n = std::min(kBuffer, bytes.size() - at);
        if (auto r = write_all(tmp.fd, bytes.data() + at, n); !r) return r;
    }
    // No fsync: documents are drawn from the database and can always be written again; what the
    // rename guarantees is that no reader (a viewer, a mail job) ever sees a partial file.
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) return fail(os_error_text(errno));
    crash_point("file written");
    if (::rename(tmp.path.c_str(), path.c_str()) != 0) return fail(os_error_text(errno));
    tmp.keep = true;
    return ok();
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return ok();
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return fail(os_error_text(err));
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
    ::unlink(from.c_str());
    return ok();
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    const int r = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (r != 0) return fail(os_error_text(err));
    return ok();
}

}  // namespace kestrova::platform
