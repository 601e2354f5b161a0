#include "fiscal/fiscal_log.h"

#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/temp_dir.h"

namespace kestrova::fiscal {

namespace {

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::optional<std::filesystem::path> fiscal_log_path() {
    auto dir = platform::private_temp_dir();
    if (!dir) return std::nullopt;
    return *dir / "kestrova-fiscal.log";
}

void fiscal_log(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    char stamp[32] = "";
    if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = "[";
    line += stamp;
    line += "] [fiscal] ";
    line += message;
    line += '\n';
    // One write per line, so lines of simultaneous callers do not interleave within a line.
    write_all(STDERR_FILENO, line);
    auto path = fiscal_log_path();
    if (!path) return;
    // Never through a link someone else planted; readable by this user only.
    const int fd =
        ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    write_all(fd, line);
    ::close(fd);
}

}  // namespace kestrova::fiscal
