#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/threads.h"

extern char** environ;

namespace kestrova::platform {

namespace {

std::mutex opener_mutex;
Opener opener_override;

}  // namespace

Result<void> run_opener_program(const std::string& program, const std::string& target) {
    std::string arg0 = program;
    std::string arg1 = target;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    // The opened program (a browser that stays running, say) inherits only the standard
    // descriptors: no listening socket or database file of ours stays open in it.
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
        return fail("cannot start " + program + ": " + std::strerror(rc));
    pid_t pid = 0;
    int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0) rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));

    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(5);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return fail(program + ": " + std::strerror(errno));
        if (steady_clock::now() >= deadline) {
            // Some openers stay with the program they started; reap it whenever it ends.
            // Without a thread the opener stays a zombie until the program ends.
            (void)spawn_detached("opener-reaper", default_stack, [pid] {
                int st = 0;
                while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                }
            });
            return ok();
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
    if (WIFEXITED(status))
        return fail(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
    if (WIFSIGNALED(status))
        return fail(program + " ended by signal " + std::to_string(WTERMSIG(status)));
    return fail(program + " failed");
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
