/*
 * Defines how each command reads its arguments and the frame it runs in. ArgType gives every
 * argument type the name the command list shows and a reader that delegates to read_arg, while Key
 * ties a type to the key it is read under. read_args reads a call's arguments in declaration order
 * and stops at the first failure. locked, free_cmd and async_cmd each build an Entry from a name,
 * a handler and keys: a CommandInfo describing the command, plus a Runner that reads the arguments
 * and then calls the handler in its mode's frame. later builds an Entry of the same shape whose
 * handler only refuses.
 */
#pragma once
// How a command runs: its arguments read in order with the page's error texts, then its body
// under the Core lock (locked), without Core (free) or on the blocking pool (async).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "db/lookups.h"
#include "json/reader.h"
#include "models/command_args.h"
#include "models/documents.h"
#include "models/lists.h"
#include "models/product_in.h"
#include "models/settings.h"

namespace kestrova::dispatch {

// The kinds of argument and how each is read.
template <class T>
struct ArgType;

// The shared reader for every kind: it calls read_arg for the type with no extra handling, so each
// specialization below only adds its display name.
template <class T>
struct PlainArg {
    static Result<T> read(std::string_view command, std::string_view key, const json::Json& args) {
        return read_arg<T>(command, key, args);
    }
};

template <> struct ArgType<std::string> : PlainArg<std::string> { static constexpr std::string_view name = "text"; };
template <> struct ArgType<std::int64_t> : PlainArg<std::int64_t> { static constexpr std::string_view name = "integer"; };
// The names are what the command list shows, not the C++ types: an unsigned 64-bit argument shows
// as "index" and an unsigned 32-bit one as "size".
template <> struct ArgType<std::uint64_t> : PlainArg<std::uint64_t> { static constexpr std::string_view name = "index"; };
template <> struct ArgType<std::uint32_t> : PlainArg<std::uint32_t> { static constexpr std::string_view name = "size"; };
template <> struct ArgType<bool> : PlainArg<bool> { static constexpr std::string_view name = "flag"; };
// The optional and list kinds have their own specializations with their own names, so a type
// without a specialization cannot be used as an argument.
template <> struct ArgType<std::optional<std::string>> : PlainArg<std::optional<std::string>> {
    static constexpr std::string_view name = "optional text";
};
template <> struct ArgType<std::optional<std::int64_t>> : PlainArg<std::optional<std::int64_t>> {
    static constexpr std::string_view name = "optional integer";
};
template <> struct ArgType<std::vector<std::int64_t>> : PlainArg<std::vector<std::int64_t>> {
    static constexpr std::string_view name = "list of integers";
};
// Record types show under their own type name.
template <> struct ArgType<Settings> : PlainArg<Settings> { static constexpr std::string_view name = "Settings"; };
template <> struct ArgType<FiscalSettings> : PlainArg<FiscalSettings> {
    static constexpr std::string_view name = "FiscalSettings";
};
template <> struct ArgType<db::Customer> : PlainArg<db::Customer> { static constexpr std::string_view name = "Customer"; };
template <> struct ArgType<db::Seller> : PlainArg<db::Seller> { static constexpr std::string_view name = "Seller"; };
template <> struct ArgType<std::vector<db::Category>> : PlainArg<std::vector<db::Category>> {
    static constexpr std::string_view name = "list of Category";
};
template <> struct ArgType<std::vector<db::VatClass>> : PlainArg<std::vector<db::VatClass>> {
    static constexpr std::string_view name = "list of VatClass";
};
template <> struct ArgType<GrnDoc> : PlainArg<GrnDoc> { static constexpr std::string_view name = "GrnDoc"; };
template <> struct ArgType<WriteoffDoc> : PlainArg<WriteoffDoc> { static constexpr std::string_view name = "WriteoffDoc"; };
template <> struct ArgType<InvoiceDoc> : PlainArg<InvoiceDoc> { static constexpr std::string_view name = "InvoiceDoc"; };
template <> struct ArgType<ProductIn> : PlainArg<ProductIn> { static constexpr std::string_view name = "ProductIn"; };
template <> struct ArgType<std::vector<FieldIn>> : PlainArg<std::vector<FieldIn>> { static constexpr std::string_view name = "list of FieldIn"; };

// An argument of type T under its key.
template <class T>
struct Key {
    // Only a view is stored, so the characters of the key must outlive every Entry built from it.
    std::string_view key;
};
template <class T>
constexpr Key<T> key(std::string_view k) {
    return {k};
}

// The reason given when the call carried raw bytes instead of an argument object.
inline std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    // For command "x" and key "id" this gives "command x expected a value for key id but the IPC
    // call used a bytes payload".
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// Reads the arguments in order; the first failure is the answer and nothing after it is read.
template <class... A>
Result<std::tuple<A...>> read_args(std::string_view command, const CommandCall& call,
                                   const std::array<std::string_view, sizeof...(A)>& keys) {
    // Every slot is default-constructed first and filled as it is read, so each argument type must
    // be default-constructible.
    std::tuple<A...> values;
    // A command with no arguments skips the payload check entirely and succeeds with an empty
    // tuple, even when the call carried bytes.
    if constexpr (sizeof...(A) > 0) {
        // A bytes payload is rejected before any key is read, and the error names only the first
        // key.
        if (call.raw_payload)
            return fail(json::invalid_args(keys[0], command, bytes_payload_reason(command, keys[0])));
        std::string error;
        auto one = [&]<std::size_t I>() {
            using T = std::tuple_element_t<I, std::tuple<A...>>;
            auto r = ArgType<T>::read(command, keys[I], call.args);
            if (!r) {
                error = std::move(r.error());
                return false;
            }
            std::get<I>(values) = std::move(*r);
            return true;
        };
        // The && fold short-circuits: with keys a, b, c where b fails, a and b are read, c never
        // is, and the answer is b's error.
        const bool all = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (one.template operator()<I>() && ...);
        }(std::index_sequence_for<A...>{});
        if (!all) return fail(std::move(error));
    }
    return values;
}

// What a locked handler works with.
struct Locked {
    // The Core the handler may change while the lock is held.
    Core& core;
    const ShellHandle& app;
    // The frame refreshes only when both the command's flag and this field are true.
    bool refresh = true;  // a handler clears it on a path that must not refresh
};

using Runner = std::function<void(const CoreHandle&, CommandCall&)>;

// A command's description and the function that runs one call of it.
struct Entry {
    CommandInfo info;
    Runner run;
};

// Resolves the call's reply with the text on success, or rejects it with the error.
void answer(const CommandCall& call, Result<std::string> outcome);
// The locked frame: lock (or the poisoned text), run, refresh when asked, unlock, answer.
void run_locked(std::string_view name, const CoreHandle& core, CommandCall& call, bool refresh,
                const std::function<Result<std::string>(Locked&)>& body);

template <class... A, class F>
Entry locked(std::string_view name, bool refresh, F body, Key<A>... keys) {
    // The argument list follows the order of the keys, which is also the order they are read in.
    CommandInfo info{name, CommandMode::locked, refresh, {ArgInfo{keys.key, ArgType<A>::name}...}, true};
    // The keys are copied into the runner, so it does not depend on the parameter pack after this
    // returns.
    std::array<std::string_view, sizeof...(A)> names{keys.key...};
    return {std::move(info), [name, refresh, names, body](const CoreHandle& core, CommandCall& call) {
                auto args = read_args<A...>(name, call, names);
                // When an argument is bad the call is answered at once and Core is never locked.
                if (!args) return answer(call, fail(args.error()));
                run_locked(name, core, call, refresh, [&](Locked& ctx) {
                    // std::apply unpacks the tuple and moves each value into the handler after the
                    // Locked context.
                    return std::apply([&](auto&... a) { return body(ctx, std::move(a)...); }, *args);
                });
            }};
}

template <class... A, class F>
Entry free_cmd(std::string_view name, F body, Key<A>... keys) {
    // Free commands never refresh and get no Core, only the shell handle.
    CommandInfo info{name, CommandMode::free, false, {ArgInfo{keys.key, ArgType<A>::name}...}, true};
    std::array<std::string_view, sizeof...(A)> names{keys.key...};
    return {std::move(info), [name, names, body](const CoreHandle&, CommandCall& call) {
                auto args = read_args<A...>(name, call, names);
                if (!args) return answer(call, fail(args.error()));
                Result<std::string> out;
                // Any exception from the handler is caught and becomes a plain failure text naming
                // the command.
                try {
                    out = std::apply([&](auto&... a) { return body(call.app, std::move(a)...); }, *args);
                } catch (...) {
                    out = fail("command " + std::string(name) + " failed unexpectedly");
                }
                answer(call, std::move(out));
            }};
}

// Queues a task so the command does not block the caller.
void run_async(std::function<void()> task);

template <class... A, class F>
Entry async_cmd(std::string_view name, F body, Key<A>... keys) {
    CommandInfo info{name, CommandMode::async, false, {ArgInfo{keys.key, ArgType<A>::name}...}, true};
    std::array<std::string_view, sizeof...(A)> names{keys.key...};
    return {std::move(info), [name, names, body](const CoreHandle& core, CommandCall& call) {
                // Arguments are read inside the task; the call is answered from there.
                run_async([name, names, body, core, call = std::move(call)]() {
                    // Arguments are read on the pool thread, so argument errors are answered from
                    // there as well.
                    auto args = read_args<A...>(name, call, names);
                    if (!args) return answer(call, fail(args.error()));
                    Result<std::string> out;
                    try {
                        out = std::apply([&](auto&... a) { return body(core, call.app, std::move(a)...); }, *args);
                    } catch (...) {
                        out = fail("command " + std::string(name) + " failed unexpectedly");
                    }
                    answer(call, std::move(out));
                });
            }};
}

// A command whose handler belongs to a later part of the program: its arguments are read
// exactly, it runs in its mode's frame, and it answers not_available_text without changing
// anything (no refresh).
template <class... A>
Entry later(std::string_view name, CommandMode mode, bool refresh, Key<A>... keys) {
    // A default Entry that one of the three cases below replaces.
    Entry e;
    switch (mode) {
        case CommandMode::locked:
            e = locked(name, refresh,
                       [name](Locked& ctx, A...) -> Result<std::string> {
                           // Clearing the flag stops run_locked from emitting a refresh, even when
                           // the command was registered with refresh true.
                           ctx.refresh = false;
                           return fail(not_available_text(name));
                       },
                       keys...);
            break;
        case CommandMode::free:
            e = free_cmd(name, [name](const ShellHandle&, A...) -> Result<std::string> {
                return fail(not_available_text(name));
            }, keys...);
            break;
        case CommandMode::async:
            e = async_cmd(name, [name](const CoreHandle&, const ShellHandle&, A...) -> Result<std::string> {
                return fail(not_available_text(name));
            }, keys...);
            break;
    }
    // Marks the entry unavailable in the command list regardless of its mode.
    e.info.available = false;
    return e;
}

}  // namespace kestrova::dispatch
