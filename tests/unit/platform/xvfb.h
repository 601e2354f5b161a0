/*
 * Starts an Xvfb server with posix_spawnp and has it write its chosen display number to a pipe
 * through -displayfd. It then points DISPLAY at that server and removes WAYLAND_DISPLAY, so X
 * clients started later in the process connect there. The destructor sends SIGTERM to the child
 * and waits for it, but only after a spawn has set a pid.
 */
#pragma once
// Starts a private Xvfb on a free display for one test program and stops it at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

class PrivateXvfb {
public:
    // Returns false (with `error`) when Xvfb cannot start.
    bool start(std::string& error) {
        int fds[2];
        if (::pipe(fds) != 0) return error = "pipe failed", false;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1600x1000x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets no copy of the read end; it writes the number through fds[1], whose
        // number it receives in argv.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return error = "cannot start Xvfb", false;
        }
        // The parent has closed its own write end, so this read sees end of file if Xvfb exits
        // before writing, and the number then stays empty.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return error = "Xvfb gave no display number", false;
        // A reply of "5\n" gives ":5".
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return true;
    }
    ~PrivateXvfb() {
        // Waiting after the signal reaps the child, so no zombie is left behind when the test
        // program ends.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st;
            ::waitpid(pid_, &st, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
