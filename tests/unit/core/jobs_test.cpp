// Background jobs on named threads that lock Core after the command that started them, and
// the blocking pool's named threads.
#include "core/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
    testing::internal::CaptureStderr();
    ASSERT_TRUE(spawn_job("mail-send", f.core, f.app, [](const CoreHandle&, const ShellHandle&) {
        throw std::runtime_error("connection reset");
    }));
    // A second job runs after the first failed: the process is alive and Core is not poisoned.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(
        spawn_job("after", f.core, f.app, [done](const CoreHandle& core, const ShellHandle&) {
            done->promise.set_value(lock_core(*core).has_value());
        }));
    EXPECT_EQ(done->get(), true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("background job mail-send failed: connection reset"), std::string::npos)
        << err;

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
