#pragma once
// The page's command call as both shells receive it from their bridge object:
// {"cmd":NAME,"args":ARGS}, or {"cmd":NAME,"raw":true} when the page passed raw bytes.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/result.h"

namespace kestrova::platform {

struct BridgeCall {
    std::string name;
    nlohmann::json args;  // null when the call carried none
    bool raw_payload = false;
};

// Fails with "Malformed command call" unless the text is a JSON object with a text "cmd".
Result<BridgeCall> parse_bridge_envelope(std::string_view text);

}  // namespace kestrova::platform
