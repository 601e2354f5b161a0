#pragma once
// One thread that runs the page's commands in the order they arrived, so no command ever runs on
// the UI thread. Shared by both shells.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "json/result.h"

namespace kestrova::platform {

class CommandQueue {
public:
    // Starts the thread ("commands", 8 MiB stack); it lives for the rest of the process.
    static Result<std::shared_ptr<CommandQueue>> start();
    void post(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace kestrova::platform
