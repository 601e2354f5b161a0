/*
 * Implements the command table and the frames commands run in. add keeps entries in insertion
 * order with a name index, and dispatch finds an entry by name and hands it the call. answer turns
 * a Result into a resolve or reject of the reply. run_locked holds the Core lock only for the
 * handler and the refresh, then runs any deferred unlocked step and answers. run_async hands tasks
 * to the blocking pool.
 */
#include "core/command_table.h"

#include <stdexcept>

#include "core/refresh.h"
#include "core/task_pool.h"

namespace kestrova {

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

void CommandTable::add(Entry entry) {
    const std::string_view name = entry.info.name;
    // emplace fails for an existing name, so a duplicate throws before anything is stored; the
    // stored index is the entry's coming position, so the third add stores 2.
    if (!by_name_.emplace(name, entries_.size()).second)
        throw std::logic_error("command " + std::string(name) + " added twice");
    entries_.push_back(std::move(entry));
}

const Entry* CommandTable::find(std::string_view name) const {
    auto it = by_name_.find(name);
    // The pointer is into entries_, so a later add that grows the vector invalidates it.
    return it == by_name_.end() ? nullptr : &entries_[it->second];
}

std::vector<CommandInfo> CommandTable::infos() const {
    std::vector<CommandInfo> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.info);
    return out;
}

bool CommandTable::dispatch(const CoreHandle& core, CommandCall call) const {
    const Entry* e = find(call.name);
    // Unknown names are not answered here, leaving the reply to the caller.
    if (!e) return false;
    e->run(core, call);
    return true;
}

void answer(const CommandCall& call, Result<std::string> outcome) {
    if (outcome) {
        call.reply.resolve(std::move(*outcome));
    } else {
        call.reply.reject(std::move(outcome.error()));
    }
}

Result<std::string> run_guarded(std::string_view name,
                                const std::function<Result<std::string>()>& body) {
    try {
        return body();
    } catch (...) {
        return fail("command " + std::string(name) + " failed unexpectedly");
    }
}

void run_locked(std::string_view name, const CoreHandle& core, CommandCall& call, bool refresh,
                const std::function<Result<std::string>(Locked&)>& body) {
    // An empty handle is answered with a failure without running the handler.
    if (!core) {
        // Start-up registers Core before the first call; reaching this is a wiring fault.
        return answer(call, fail("state not registered for field `state` of command `" +
                                 std::string(name) + "`"));
    }
    Result<std::string> out;
    std::function<Result<std::string>()> unlocked;
    {
        auto guard = lock_core(*core);
        // A lock that cannot be taken, such as a poisoned one, is answered with its error.
        if (!guard) return answer(call, fail(guard.error()));
        try {
            Locked ctx{**guard, call.app, core};
            out = body(ctx);
            // The refresh is sent while the lock is still held, so it reflects the state this
            // handler left.
            if (refresh && ctx.refresh) emit_pos_changed(call.app, **guard);
            // The deferred step is taken out of the context before the guard releases Core.
            unlocked = std::move(ctx.unlocked);
        } catch (...) {
            // A handler that fails abnormally leaves Core in an unknown state: poison it.
            guard->poison();
            out = fail(std::string(poisoned_lock_text));
        }
    }  // unlocked before the next step and the answer
    // The deferred step runs only after success and outside the lock; its guarded result replaces
    // the handler's answer.
    if (out && unlocked) out = run_guarded(name, unlocked);
    answer(call, std::move(out));
}

void run_async(std::function<void()> task) {
    run_blocking(std::move(task));
}

}  // namespace kestrova
