#pragma once
// One thread that runs the page's commands in the order they arrived, so no command ever runs on
// the UI thread. Shared by both shells.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "json/result.h"
#include "platform/shell.h"

namespace kestrova::platform {

// The envelope in which both bridges hand an answer to the page's script.
std::string answer_envelope_ok(const std::string& result_json);
std::string answer_envelope_error(std::string_view error);
// The answer of a call that was dropped without one.
inline constexpr std::string_view kNoAnswerEnvelope =
    R"({"ok":false,"error":"Command produced no answer"})";

class CommandQueue {
public:
    // Starts the thread ("commands", 8 MiB stack); it lives for the rest of the process.
    static Result<std::shared_ptr<CommandQueue>> start();
    void post(std::function<void()> job);
    // Runs the call through `invoke` on the queue's thread. An unknown name is answered
    // "Command {name} not found"; a handler that throws answers with a rejection instead of
    // ending the thread.
    void post_call(InvokeHandler invoke, CommandCall call);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace kestrova::platform
