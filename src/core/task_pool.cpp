/*
 * Keeps one process-wide queue of tasks served by up to four detached worker threads, which start
 * on the first run_blocking call; tasks leave the queue in order but may overlap and finish in any
 * order, and when no worker started, each task runs inline on the caller.
 */
#include "core/task_pool.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "platform/threads.h"

namespace kestrova {

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;

    // Written only while the constructor runs, and that finishes before pool() returns, so
    // run_blocking reads it without the lock.
    std::size_t started = 0;

    Pool() {
        for (std::size_t i = 0; i < blocking_pool_threads; ++i) {
            auto r = platform::spawn_detached("blocking-" + std::to_string(i),
                                              platform::default_stack, [this] { work(); });
            if (r) {
                ++started;
            } else {
                std::fprintf(stderr, "Kestrova: cannot start a blocking pool thread: %s\n",
                             r.error().c_str());
            }
        }
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                // The predicate covers spurious wakeups; the task is moved out and the lock
                // released before it runs, so other workers can take tasks meanwhile.
                ready.wait(lock, [this] { return !queue.empty(); });
                task = std::move(queue.front());
                queue.pop_front();
            }
            try {
                task();
            } catch (...) {
                // A task answers its own call; a stray exception must not end the pool thread.
            }
        }
    }
};

// Never destroyed: detached threads keep using it until the process ends.
Pool& pool() {
    static Pool* p = new Pool();
    return *p;
}

}  // namespace

void run_blocking(std::function<void()> task) {
    Pool& p = pool();
    if (p.started == 0) {
        try {
            task();
        } catch (...) {
        }
        return;
    }
    {
        std::lock_guard lock(p.mutex);
        p.queue.push_back(std::move(task));
    }
    p.ready.notify_one();
}

}  // namespace kestrova
