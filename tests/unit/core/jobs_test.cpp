// Background jobs on named threads that lock Core after the command that started them, and
// the blocking pool's named threads.
#include "core/jobs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/command_table.h"
#include "core/refresh.h"
#include "core/task_pool.h"
#include "platform/threads.h"
#include "support/recording_shell.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

using Events = test::RecordingShell;

struct Fixture {
    CoreHandle core = std::make_shared<CoreCell>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    ShellHandle app{events};
    Fixture() {
        core->core.settings = settings_default();
        core->core.links.display = server::make_display_handle();
    }
};

// Standard error sent into a pipe while it lives: a job reports its failure on its own thread
// after the job has ended, so the test reads until the report has come rather than for a time.
class StderrPipe {
public:
    StderrPipe() {
        std::fflush(stderr);
        if (::pipe2(fds_, O_CLOEXEC) != 0) return;
        saved_ = ::dup(2);
        ::dup2(fds_[1], 2);
        ::close(fds_[1]);
    }
    ~StderrPipe() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
        ::close(fds_[0]);
    }
    // What has come when `text` has, or after 30 s.
    std::string wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (got_.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds_[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(fds_[0], buf, sizeof buf);
            if (n <= 0) break;
            got_.append(buf, static_cast<size_t>(n));
        }
        return got_;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string got_;
};

// A job's outcome handed back to the test.
template <class T>
struct Handoff {
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
    std::optional<T> get() {
        if (future.wait_for(10s) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
};

}  // namespace

TEST(Jobs, AJobStartedByACommandLocksCoreAfterTheCommandReleasedIt) {
    Fixture f;
    auto started_under_lock = std::make_shared<Handoff<bool>>();
    auto name = std::make_shared<Handoff<std::string>>();
    CommandTable t;
    t.add(locked("sale_output", true, [&](Locked& c) -> Result<std::string> {
        auto r = c.spawn_job("sale-output", [=](const CoreHandle& core, const ShellHandle& app) {
            name->promise.set_value(platform::current_thread_name());
            // The command still holds Core here, or has just released it; this waits for it.
            auto g = lock_core(*core);
            if (!g) return;
            queue_toast(**g, "Receipt printed", true);
            (*g)->changed = true;
            emit_pos_changed(app, **g);
        });
        started_under_lock->promise.set_value(r.has_value());
        return std::string("null");
    }));
    struct Sink : ReplySink {
        void resolve(std::string) override {}
        void reject(std::string) override {}
    };
    CommandCall call;
    call.name = "sale_output";
    call.reply = Reply{std::make_shared<Sink>()};
    call.app = f.app;
    ASSERT_TRUE(t.dispatch(f.core, std::move(call)));
    EXPECT_EQ(started_under_lock->get(), true);
    EXPECT_EQ(name->get(), "sale-output");
    // The command's own refresh comes first (nothing changed: no event), then the job's.
    ASSERT_TRUE(f.events->wait_for(2));
    std::lock_guard lock(f.events->mutex);
    EXPECT_EQ(f.events->events[0],
              (test::Event{"toast", R"({"ok":true,"msg":"Receipt printed"})"}));
    EXPECT_EQ(f.events->events[1].name, "pos-changed");
}

TEST(Jobs, AFailingJobEndsAloneAndPoisonsOnlyWhatItHolds) {
    Fixture f;
    auto done = std::make_shared<Handoff<bool>>();
    {
        StderrPipe stderr_pipe;
        ASSERT_TRUE(
            spawn_job("mail-send", f.core, f.app, [](const CoreHandle&, const ShellHandle&) {
                throw std::runtime_error("connection reset");
            }));
        const std::string report = "background job mail-send failed: connection reset";
        const std::string err = stderr_pipe.wait_for(report);
        EXPECT_NE(err.find(report), std::string::npos) << err;
    }
    // A second job runs after the first failed: the process is alive and Core is not poisoned.
    ASSERT_TRUE(
        spawn_job("after", f.core, f.app, [done](const CoreHandle& core, const ShellHandle&) {
            done->promise.set_value(lock_core(*core).has_value());
        }));
    EXPECT_EQ(done->get(), true);

    // A job that fails while holding Core leaves it poisoned, as any holder would.
    auto held = std::make_shared<Handoff<bool>>();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(
        spawn_job("fiscal-send", f.core, f.app, [held](const CoreHandle& core, const ShellHandle&) {
            struct Signal {
                std::shared_ptr<Handoff<bool>> h;
                ~Signal() { h->promise.set_value(true); }
            } signal{held};  // destroyed after the guard: the poison mark is set by then
            auto g = lock_core(*core);
            throw std::runtime_error("half-stored outcome");
        }));
    EXPECT_EQ(held->get(), true);
    std::this_thread::sleep_for(20ms);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(core_poisoned(*f.core));
}

TEST(TaskPool, ThreadsAreNamed) {
    std::vector<std::shared_ptr<Handoff<std::string>>> names;
    for (int i = 0; i < 8; ++i) {
        auto h = std::make_shared<Handoff<std::string>>();
        names.push_back(h);
        run_blocking([h] { h->promise.set_value(platform::current_thread_name()); });
    }
    for (auto& h : names) {
        auto n = h->get();
        ASSERT_TRUE(n);
        EXPECT_TRUE(n->starts_with("blocking-")) << *n;
    }
}
