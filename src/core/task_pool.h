#pragma once
// A small pool of threads for the blocking work of the asynchronous commands.
#include <cstddef>
#include <functional>

namespace kestrova {

// Runs `task` on one of the pool's threads, later. The pool lives for the whole process; its
// threads are named "blocking-0" to "blocking-3". When not one of them could be started the
// task runs at once on the calling thread, so that its call is still answered.
void run_blocking(std::function<void()> task);

// Number of threads of the pool.
inline constexpr std::size_t blocking_pool_threads = 4;

}  // namespace kestrova
