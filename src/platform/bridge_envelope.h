#pragma once
// The page's command call as both shells receive it from their bridge object:
// {"cmd":NAME,"args":ARGS}, or {"cmd":NAME,"raw":true} when the page passed raw bytes.
#include <optional>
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

// The window's bridge tells the shell that the page subscribed to an event: {"listen":NAME}.
// The event's name, or none for any other text.
std::optional<std::string> parse_listen_notice(std::string_view text);

// Fails with "Malformed command call" unless the text is a JSON object with a text "cmd".
Result<BridgeCall> parse_bridge_envelope(std::string_view text);

}  // namespace kestrova::platform
