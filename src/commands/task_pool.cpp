#include "commands/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrova {

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;

    Pool() {
        for (std::size_t i = 0; i < blocking_pool_threads; ++i) std::thread([this] { work(); }).detach();
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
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
    {
        std::lock_guard lock(p.mutex);
        p.queue.push_back(std::move(task));
    }
    p.ready.notify_one();
}

}  // namespace kestrova
