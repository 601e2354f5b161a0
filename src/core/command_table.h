#pragma once
// The page's commands as modules register them. A module adds its commands from one function
// beside its handlers (add_pos_commands, add_backoffice_commands, ...); the dispatcher only
// gathers those functions into one CommandTable, in the table's fixed order.
//
//   void add_pos_commands(CommandTable& t) {
//       t.add(locked("cart_add", true, cart_add_command, key<std::int64_t>("product_id")));
//   }
//   Result<std::string> cart_add_command(Locked& c, std::int64_t product_id);
//
// A command reads its arguments in order with the page's error texts, then runs under the
// Core lock (locked), without Core (free) or on the blocking pool (async).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/core.h"
#include "core/jobs.h"
#include "json/record.h"
#include "models/command_args.h"
#include "platform/shell.h"

namespace kestrova {

enum class CommandMode { locked, free, async };

struct ArgInfo {
    std::string_view key;
    std::string type;  // "text", "integer", "optional text", "list of Category", "Settings", ...
    bool operator==(const ArgInfo&) const = default;
};

struct CommandInfo {
    std::string_view name;
    CommandMode mode = CommandMode::locked;
    bool refresh = false;
    std::vector<ArgInfo> args;  // in the order they are read
};

// The kinds a command argument can have: text, integer, index, size, flag and number, any
// record with a field table (json/record.h), and optional values and lists of these.
namespace command_arg {

template <class T>
inline constexpr std::string_view scalar_name = {};
template <>
inline constexpr std::string_view scalar_name<std::string> = "text";
template <>
inline constexpr std::string_view scalar_name<std::int64_t> = "integer";
template <>
inline constexpr std::string_view scalar_name<std::uint64_t> = "index";
template <>
inline constexpr std::string_view scalar_name<std::uint32_t> = "size";
template <>
inline constexpr std::string_view scalar_name<bool> = "flag";
template <>
inline constexpr std::string_view scalar_name<double> = "number";

template <class T>
constexpr bool readable() {
    if constexpr (!scalar_name<T>.empty() || json::Record<T>) {
        return true;
    } else if constexpr (json::is_optional<T>::value || json::is_vector<T>::value) {
        return readable<typename T::value_type>();
    } else {
        return false;
    }
}

}  // namespace command_arg

template <class T>
concept CommandArg = command_arg::readable<T>();

// The argument type's name as the command table shows it: the kind's name, the record's own
// name ("struct Seller" shows as "Seller"), "optional …" and "list of …" (scalars in the plural).
template <CommandArg T>
std::string arg_type_name() {
    using namespace command_arg;
    if constexpr (!scalar_name<T>.empty()) {
        return std::string(scalar_name<T>);
    } else if constexpr (json::is_optional<T>::value) {
        return "optional " + arg_type_name<typename T::value_type>();
    } else if constexpr (json::is_vector<T>::value) {
        using V = typename T::value_type;
        if constexpr (std::is_same_v<V, std::uint64_t>)
            return "list of indexes";
        else if constexpr (!scalar_name<V>.empty())
            return "list of " + arg_type_name<V>() + "s";
        else
            return "list of " + arg_type_name<V>();
    } else {
        std::string_view name = json_spec(json::Tag<T>{}).type_name;  // found by argument lookup
        if (name.starts_with("struct ")) name.remove_prefix(7);
        return std::string(name);
    }
}

// An argument of type T under its key.
template <CommandArg T>
struct Key {
    std::string_view key;
};
template <CommandArg T>
constexpr Key<T> key(std::string_view k) {
    return {k};
}

// The reason given when the call carried raw bytes instead of an argument object.
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// Reads the arguments in order; the first failure is the answer and nothing after it is read.
template <CommandArg... A>
Result<std::tuple<A...>> read_args(std::string_view command, const CommandCall& call,
                                   const std::array<std::string_view, sizeof...(A)>& keys) {
    std::tuple<A...> values;
    if constexpr (sizeof...(A) > 0) {
        if (call.raw_payload)
            return fail(
                json::invalid_args(keys[0], command, bytes_payload_reason(command, keys[0])));
        std::string error;
        auto one = [&]<std::size_t I>() {
            using T = std::tuple_element_t<I, std::tuple<A...>>;
            auto r = read_arg<T>(command, keys[I], call.args);
            if (!r) {
                error = std::move(r.error());
                return false;
            }
            std::get<I>(values) = std::move(*r);
            return true;
        };
        const bool all = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (one.template operator()<I>() && ...);
        }
        (std::index_sequence_for<A...>{});
        if (!all) return fail(std::move(error));
    }
    return values;
}

// What a locked handler works with while it holds Core.
struct Locked {
    Core& core;
    const ShellHandle& app;
    const CoreHandle& handle;  // for work that locks Core again later
    bool refresh = true;       // a handler clears it on a path that must not refresh

    // Starts a named job on its own thread; it locks Core itself once this command has
    // released it (sale output, fiscal send, mail, printing).
    Result<void> spawn_job(std::string name, Job job) const {
        return kestrova::spawn_job(std::move(name), handle, app, std::move(job));
    }
    // Runs `next` after Core is released and answers with its result instead of the
    // handler's: for what must never be waited on while Core is held (the opener).
    void then_unlocked(std::function<Result<std::string>()> next) { unlocked = std::move(next); }

    std::function<Result<std::string>()> unlocked{};
};

using Runner = std::function<void(const CoreHandle&, CommandCall&)>;
// Reads a call's arguments as the command does and answers the first failure, running nothing
// (what the argument fuzzer calls).
using ArgCheck = std::function<Result<void>(const CommandCall&)>;

struct Entry {
    CommandInfo info;
    Runner run;
    ArgCheck check_args;
};

template <CommandArg... A>
ArgCheck arg_check(std::string_view name, std::array<std::string_view, sizeof...(A)> keys) {
    return [name, keys](const CommandCall& call) -> Result<void> {
        auto args = read_args<A...>(name, call, keys);
        if (!args) return fail(std::move(args.error()));
        return ok();
    };
}

// The commands by name, in the order they were added.
class CommandTable {
public:
    // Adds a command. Names are string literals; a name added twice is a wiring fault and
    // throws std::logic_error.
    void add(Entry entry);
    const Entry* find(std::string_view name) const;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<CommandInfo> infos() const;
    // Takes over a call whose name is listed (and answers it, now or later) and returns true;
    // returns false for any other name, leaving the answer to the shell.
    bool dispatch(const CoreHandle& core, CommandCall call) const;

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> by_name_;
};

void answer(const CommandCall& call, Result<std::string> outcome);
// The locked frame: lock (or the poisoned text), run, refresh when asked, unlock, run the
// unlocked step if any, answer.
void run_locked(std::string_view name, const CoreHandle& core, CommandCall& call, bool refresh,
                const std::function<Result<std::string>(Locked&)>& body);
// The free and async frames' guard: an exception becomes "command X failed unexpectedly".
Result<std::string> run_guarded(std::string_view name,
                                const std::function<Result<std::string>()>& body);
void run_async(std::function<void()> task);

template <CommandArg... A, class F>
Entry locked(std::string_view name, bool refresh, F body, Key<A>... keys) {
    static_assert(std::is_invocable_r_v<Result<std::string>, F&, Locked&, A...>,
                  "a locked handler is Result<std::string>(Locked&, arguments...)");
    CommandInfo info{
        name, CommandMode::locked, refresh, {ArgInfo{keys.key, arg_type_name<A>()}...}};
    std::array<std::string_view, sizeof...(A)> names{keys.key...};
    return {std::move(info),
            [name, refresh, names, body](const CoreHandle& core, CommandCall& call) {
                auto args = read_args<A...>(name, call, names);
                if (!args) return answer(call, fail(args.error()));
                run_locked(name, core, call, refresh, [&](Locked& ctx) -> Result<std::string> {
                    return std::apply([&](auto&... a) { return body(ctx, std::move(a)...); },
                                      *args);
                });
            },
            arg_check<A...>(name, names)};
}

template <CommandArg... A, class F>
Entry free_cmd(std::string_view name, F body, Key<A>... keys) {
    static_assert(std::is_invocable_r_v<Result<std::string>, F&, const ShellHandle&, A...>,
                  "a free handler is Result<std::string>(const ShellHandle&, arguments...)");
    CommandInfo info{name, CommandMode::free, false, {ArgInfo{keys.key, arg_type_name<A>()}...}};
    std::array<std::string_view, sizeof...(A)> names{keys.key...};
    return {std::move(info),
            [name, names, body](const CoreHandle&, CommandCall& call) {
                auto args = read_args<A...>(name, call, names);
                if (!args) return answer(call, fail(args.error()));
                answer(call, run_guarded(name, [&]() -> Result<std::string> {
                           return std::apply(
                               [&](auto&... a) { return body(call.app, std::move(a)...); }, *args);
                       }));
            },
            arg_check<A...>(name, names)};
}

template <CommandArg... A, class F>
Entry async_cmd(std::string_view name, F body, Key<A>... keys) {
    static_assert(
        std::is_invocable_r_v<Result<std::string>, F&, const CoreHandle&, const ShellHandle&, A...>,
        "an async handler is Result<std::string>(const CoreHandle&, const ShellHandle&, "
        "arguments...)");
    CommandInfo info{name, CommandMode::async, false, {ArgInfo{keys.key, arg_type_name<A>()}...}};
    std::array<std::string_view, sizeof...(A)> names{keys.key...};
    return {std::move(info),
            [name, names, body](const CoreHandle& core, CommandCall& call) {
                // Arguments are read inside the task; the call is answered from there.
                run_async([name, names, body, core, call = std::move(call)]() {
                    auto args = read_args<A...>(name, call, names);
                    if (!args) return answer(call, fail(args.error()));
                    answer(
                        call, run_guarded(name, [&]() -> Result<std::string> {
                            return std::apply(
                                [&](auto&... a) { return body(core, call.app, std::move(a)...); },
                                *args);
                        }));
                });
            },
            arg_check<A...>(name, names)};
}

}  // namespace kestrova
