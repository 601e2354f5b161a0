#pragma once
// Threads with a chosen name and stack size. The failure text is the system's own, for
// messages such as "Thread error: {}".
#include <cstddef>
#include <functional>
#include <string>

#include "json/result.h"

namespace kestrova::platform {

inline constexpr std::size_t default_stack = 0;         // the system's default size
inline constexpr std::size_t context_stack = 8u << 20;  // 8 MiB

// Starts `body` on a new detached thread. An empty name leaves the thread unnamed; names are
// cut to the system's limit of 15 bytes.
Result<void> spawn_detached(std::string name, std::size_t stack_bytes, std::function<void()> body);

// Runs `body` on a new thread and waits for it to end.
Result<void> run_and_join(std::string name, std::size_t stack_bytes, std::function<void()> body);

// The current thread's name as the system reports it (for tests and diagnostics).
std::string current_thread_name();

}  // namespace kestrova::platform
