#pragma once
// Reading one command argument into a record, and turning a handler's outcome into its reply.
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/result.h"

namespace kestrova {

// The argument `key` of `command`, read as T. Errors come back wrapped the way the page sees
// them: "invalid args `doc` for command `grn_save`: ...". An absent optional argument is none.
template <class T>
Result<T> read_arg(std::string_view command, std::string_view key, const json::Json& args) {
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) {
            auto r = json::read_value<T>(*it);
            if (!r) return fail(json::invalid_args(key, command, r.error()));
            return r;
        }
    }
    if constexpr (json::is_optional<T>::value) {
        return T{};
    } else {
        return fail(json::invalid_args(key, command, json::missing_key(command, key)));
    }
}

// A command's reply: the record as compact JSON, or the handler's error text unchanged.
template <class T>
Result<std::string> respond(const Result<T>& outcome) {
    if (!outcome) return fail(outcome.error());
    return json::to_json(*outcome);
}

}  // namespace kestrova
