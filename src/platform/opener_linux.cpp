#include "platform/opener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/threads.h"

extern char** environ;

namespace kestrova::platform {

namespace {

std::mutex opener_mutex;
Opener opener_override;

// The opener's standard error: passed on to ours, as when it wrote there itself, with its end
// kept for the failure text.
struct ErrorStream {
    enum class Read { data, none_yet, ended };

    int fd = -1;
    std::string tail;

    explicit ErrorStream(int f) : fd(f) {}
    ErrorStream(const ErrorStream&) = delete;
    ~ErrorStream() {
        if (fd >= 0) ::close(fd);
    }

    Read read_some() {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) return errno == EINTR || errno == EAGAIN ? Read::none_yet : Read::ended;
        if (n == 0) return Read::ended;
        (void)!::write(STDERR_FILENO, buf, static_cast<std::size_t>(n));
        tail.append(buf, static_cast<std::size_t>(n));
        if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
        return Read::data;
    }
    // Waits up to `ms` for data; false once the stream has ended.
    bool pump(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        return read_some() != Read::ended;
    }
    // Reads to the end, waiting as long as a writer holds the stream.
    void drain() {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        while (read_some() != Read::ended) tail.clear();
    }
    // The last line that says something, cut to a length a message can show.
    std::string last_line() const {
        std::size_t end = tail.find_last_not_of(" \t\r\n");
        if (end == std::string::npos) return {};
        std::size_t start = tail.find_last_of('\n', end);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = tail.substr(start, end + 1 - start);
        if (line.size() > 300) line = line.substr(0, 300) + "…";
        return line;
    }
};

std::string failure_text(const std::string& program, int status, const std::string& said) {
    std::string how;
    if (WIFEXITED(status))
        how = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        how = "ended by signal " + std::to_string(WTERMSIG(status));
    else
        how = "failed";
    // "xdg-open: no method available for opening '…' (xdg-open exited with status 3)"
    if (!said.empty()) return said + " (" + program + " " + how + ")";
    return program + " " + how;
}

// Passes the rest of the stream on once `pid` has ended, and reaps it; without this the
// handler would stay a zombie until we end.
void finish_in_background(pid_t pid, std::shared_ptr<ErrorStream> err, bool reading) {
    (void)spawn_detached("opener-reaper", default_stack, [pid, err, reading]() mutable {
        for (;;) {
            if (reading) reading = err->pump(250);
            int st = 0;
            pid_t w = ::waitpid(pid, &st, reading ? WNOHANG : 0);
            if (w == pid || (w < 0 && errno != EINTR)) break;
        }
        // What the handler started may still write there; it never finds the stream closed.
        if (reading) err->drain();
    });
}

}  // namespace

Result<void> run_opener_program(const std::string& program, const std::string& target,
                                std::chrono::milliseconds wait) {
    std::string arg0 = program;
    std::string arg1 = target;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return fail("cannot start " + program + ": " + std::strerror(errno));
    auto err = std::make_shared<ErrorStream>(pipe_fds[0]);
    // The opened program (a browser that stays running, say) inherits only the standard
    // descriptors: no listening socket or database file of ours stays open in it.
    posix_spawn_file_actions_t actions;
    int rc = posix_spawn_file_actions_init(&actions);
    pid_t pid = 0;
    if (rc == 0) {
        rc = posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (rc == 0) rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(pipe_fds[1]);
    if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));

    using namespace std::chrono;
    const auto deadline = steady_clock::now() + wait;
    bool reading = true;  // the error stream has not ended yet
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return fail(program + ": " + std::strerror(errno));
        if (steady_clock::now() >= deadline) {
            // Still running: a handler that stays with the program it started has opened it.
            finish_in_background(pid, err, reading);
            return ok();
        }
        if (reading)
            reading = err->pump(10);
        else
            ::poll(nullptr, 0, 10);
    }
    // What it wrote before it ended is in the pipe now. A program it started may hold the pipe
    // open: what comes later is passed on in the background.
    ::fcntl(err->fd, F_SETFL, ::fcntl(err->fd, F_GETFL) | O_NONBLOCK);
    ErrorStream::Read got = ErrorStream::Read::data;
    while (reading && (got = err->read_some()) == ErrorStream::Read::data) {
    }
    const std::string said = err->last_line();
    if (reading && got == ErrorStream::Read::none_yet)
        (void)spawn_detached("opener-stderr", default_stack, [err] { err->drain(); });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
    return fail(failure_text(program, status, said));
}

void set_opener(Opener opener) {
    std::lock_guard lock(opener_mutex);
    opener_override = std::move(opener);
}

Result<void> open_with_system(std::string_view target) {
    Opener chosen;
    {
        std::lock_guard lock(opener_mutex);
        chosen = opener_override;
    }
    std::string t(target);
    if (chosen) return chosen(t);
    return run_opener_program("xdg-open", t);
}

}  // namespace kestrova::platform
