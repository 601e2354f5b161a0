// Downloading the installer of a newer version: the address rule, the streamed download with
// its progress events, and the checks before the file gets its final name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "admin/online.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"

#ifndef KESTROVA_WEB_HOST
#error "KESTROVA_WEB_HOST (host name of the maker's web service) must be set by the build"
#endif

namespace kestrova::online {
namespace {

constexpr std::size_t read_size = 65536;
constexpr std::uint64_t progress_step = 262144;

std::string system_text(int err) {
    return std::system_category().message(err);
}

// "Updates can only be downloaded from https://{host}" in the page's language, naming the
// address actually in use (the test host's stand-in included).
std::string refused_text(const Endpoints& where) {
    constexpr std::string_view real_base = "https://" KESTROVA_WEB_HOST;
    std::string text(tr("Updates can only be downloaded from https://" KESTROVA_WEB_HOST));
    if (where.maker_base != real_base && text.ends_with(real_base))
        text = text.substr(0, text.size() - real_base.size()) + where.maker_base;
    return text;
}

// The maker's host or a name under it, over https (or the test base's own scheme).
bool allowed_source(const WebUrl& url, const WebUrl& base) {
    if (url.scheme != "https" && url.scheme != base.scheme) return false;
    return host_within(url.host, base.host);
}

// A file written in whole reads of 64 KiB whatever sizes the client hands over, so progress is
// counted the same way on every system.
class PartFile {
public:
    explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~PartFile() { close(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    Result<void> open() {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return fail(system_text(errno));
        return ok();
    }
    bool is_open() const { return fd_ >= 0; }
    // Bytes of whole reads so far; `emit` is called after each read that the rule lets through.
    Result<void> add(std::span<const char> data, const std::function<void()>& emit) {
        pending_.append(data.data(), data.size());
        while (pending_.size() >= read_size) {
            if (auto r = write_block(read_size); !r) return r;
            emit();
        }
        return ok();
    }
    Result<void> finish(const std::function<void()>& emit) {
        if (!pending_.empty()) {
            if (auto r = write_block(pending_.size()); !r) return r;
            emit();
        }
        return ok();
    }
    Result<void> close() {
        if (fd_ < 0) return ok();
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) return fail(system_text(errno));
        return ok();
    }
    std::uint64_t done = 0;

private:
    Result<void> write_block(std::size_t n) {
        std::size_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(fd_, pending_.data() + off, n - off);
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(system_text(errno));
            }
            off += static_cast<std::size_t>(w);
        }
        pending_.erase(0, n);
        done += n;
        return ok();
    }

    std::filesystem::path path_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace

std::string installer_file_name(std::string_view version) {
    std::string clean;
    for (char c : version)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.')
            clean += c;
    return "Kestrova_" + clean + "_setup.exe";
}

Result<WebUrl> check_installer_address(std::string_view url, const Endpoints& where) {
    auto base = parse_web_url(where.maker_base);
    auto parsed = parse_web_url(trim_white_space(url));
    if (!base || !parsed || !allowed_source(*parsed, *base)) return fail(refused_text(where));
    return *parsed;
}

Result<std::filesystem::path> download_installer_blocking(const WebUrl& url,
                                                          const std::filesystem::path& installer,
                                                          const ShellHandle& app,
                                                          const Endpoints& where,
                                                          const HttpTimeouts& timeouts) {
    std::filesystem::path part = installer;
    part.replace_extension(".part");
    auto base = parse_web_url(where.maker_base);
    PartFile file(part);
    std::uint64_t total = 0;
    std::uint64_t last = 0;
    auto emit = [&] {
        if (file.done - last >= progress_step || file.done == total) {
            app.emit("update-progress", "{\"done\":" + std::to_string(file.done) +
                                            ",\"total\":" + std::to_string(total) + "}");
            last = file.done;
        }
    };
    std::string sink_error;  // a refusal of our own, already worded for the page
    HttpGet request;
    request.url = url;
    request.timeouts = timeouts;
    request.allow = [&](const WebUrl& next) -> Result<void> {
        if (base && allowed_source(next, *base)) return ok();
        return fail("redirect to " + fetch_text(next) + " refused");
    };
    request.on_head = [&](const HttpHead& head) -> Result<void> {
        if (head.status < 200 || head.status > 299)
            return fail(tr_fmt("Download failed: {0}", {status_text(head.status)}));
        total = head.content_length.value_or(0);
        if (auto r = file.open(); !r) return r;
        return ok();
    };
    request.on_data = [&](std::span<const char> data) -> Result<void> {
        return file.add(data, emit);
    };

    auto head = http_fetch(request);
    if (!head) {
        const FetchError& e = head.error();
        switch (e.kind) {
            case FetchFailure::client:
            case FetchFailure::sink:
                return fail(e.text);
            case FetchFailure::transport:
            case FetchFailure::read:
                return fail(tr_fmt("Download failed: {0}", {e.text}));
        }
    }
    if (auto r = file.finish(emit); !r) return fail(r.error());
    if (auto r = file.close(); !r) return fail(r.error());
    if (total > 0 && file.done != total)
        return fail(tr_fmt("Download failed: {0}", {"incomplete file"}));

    // Only the first two bytes are needed to tell a Windows program.
    char magic[2] = {0, 0};
    {
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(system_text(errno));
        const ssize_t n = ::read(fd, magic, 2);
        const int err = errno;
        ::close(fd);
        if (n < 0) return fail(system_text(err));
        if (n < 2 || magic[0] != 'M' || magic[1] != 'Z') {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            return fail(std::string(tr("The downloaded file is not a Windows installer")));
        }
    }
    // Renamed over an earlier installer of the same name in one step, so a good file is only
    // ever replaced by a complete one.
    std::error_code ec;
    std::filesystem::rename(part, installer, ec);
    if (ec) return fail(ec.message());
    return installer;
}

}  // namespace kestrova::online
