/*
 * Builds the page's answer envelopes and runs one job thread. post appends a job under the mutex
 * and wakes the thread that start spawned. That thread takes jobs front first and runs each one
 * outside the lock. post_call wraps a call so that a missing handler or a throw ends as a
 * rejection on the call's reply.
 */
#include "platform/command_queue.h"

#include "json/writer.h"
#include "platform/threads.h"

namespace kestrova::platform {

std::string answer_envelope_ok(const std::string& result_json) {
    // result_json is inserted unchanged as JSON text, and an empty one becomes null: "" gives
    // {"ok":true,"result":null}.
    return "{\"ok\":true,\"result\":" + (result_json.empty() ? std::string("null") : result_json) +
           "}";
}

std::string answer_envelope_error(std::string_view error) {
    json::JsonOut o;
    o.begin_object();
    o.key("ok");
    o.value(false);
    o.key("error");
    o.value(error);
    o.end_object();
    return std::move(o.out);
}

Result<std::shared_ptr<CommandQueue>> CommandQueue::start() {
    auto q = std::make_shared<CommandQueue>();
    // The thread's lambda owns a copy of the shared_ptr, so the queue outlives every other owner.
    if (auto r = spawn_detached("commands", context_stack, [q] { q->run(); }); !r)
        return fail(r.error());
    return q;
}

void CommandQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void CommandQueue::post_call(InvokeHandler invoke, CommandCall call) {
    post([invoke = std::move(invoke), call = std::move(call)]() mutable {
        // The reply and name are copied first because call is moved into invoke and cannot be read
        // afterwards.
        Reply reply = call.reply;
        std::string name = call.name;
        try {
            // A false return from invoke means no handler took the name.
            if (!invoke || !invoke(std::move(call))) reply.reject("Command " + name + " not found");
        } catch (const std::exception& e) {
            reply.reject(e.what());
        } catch (...) {
            reply.reject("Command " + name + " failed");
        }
    });
}

void CommandQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs without the lock, so posts from other threads, or from the job itself,
        // never block on it.
        job();
    }
}

}  // namespace kestrova::platform
