/*
 * Parses the two kinds of JSON text that arrive over the bridge: a listen notice and a command
 * call envelope.
 */
#include "platform/bridge_envelope.h"

#include "json/reader.h"

namespace kestrova::platform {

std::optional<std::string> parse_listen_notice(std::string_view text) {
    auto parsed = json::parse(text);
    // A notice must be an object with exactly one member, so {"listen":"x","cmd":"y"} is rejected.
    if (!parsed || !parsed->is_object() || parsed->size() != 1) return std::nullopt;
    auto event = parsed->find("listen");
    if (event == parsed->end() || !event->is_string()) return std::nullopt;
    return event->get<std::string>();
}

Result<BridgeCall> parse_bridge_envelope(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return fail("Malformed command call");
    auto cmd = parsed->find("cmd");
    if (cmd == parsed->end() || !cmd->is_string()) return fail("Malformed command call");
    BridgeCall call;
    call.name = cmd->get<std::string>();
    // When raw is true, args is ignored and call.args keeps its default; a raw of false or a
    // non-boolean falls through to args.
    if (auto raw = parsed->find("raw");
        raw != parsed->end() && raw->is_boolean() && raw->get<bool>()) {
        call.raw_payload = true;
    } else if (auto args = parsed->find("args"); args != parsed->end()) {
        call.args = std::move(*args);
    }
    return call;
}

}  // namespace kestrova::platform
