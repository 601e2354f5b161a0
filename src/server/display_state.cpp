/*
 * Keeps the published display state and its JSON text together inside one SharedValue, so readers
 * always get a matching pair. The text is serialized once per publish rather than once per
 * request. The free functions are thin wrappers over SharedDisplay for callers that hold a handle.
 */
#include "server/display_state.h"

namespace kestrova::server {

namespace {

const std::shared_ptr<const std::string>& default_body() {
    // Made once, on first use, and shared by every default-constructed display and every
    // poisoned-lock fallback, so the default state is never serialized again.
    static const auto body =
        std::make_shared<const std::string>(display_state_json(DisplayState{}));
    return body;
}

}  // namespace

std::shared_ptr<const std::string> SharedDisplay::make_body(const DisplayState& state) {
    return std::make_shared<const std::string>(display_state_json(state));
}

SharedDisplay::SharedDisplay() : value_(Published{DisplayState{}, default_body()}) {}

SharedDisplay::SharedDisplay(DisplayState state) : value_(Published{state, make_body(state)}) {}

std::optional<DisplayState> SharedDisplay::read() const {
    return value_.inspect([](const Published& p) { return p.state; });
}

std::shared_ptr<const std::string> SharedDisplay::body() const {
    auto body = value_.inspect([](const Published& p) { return p.body; });
    return body ? std::move(*body) : default_body();
}

bool SharedDisplay::replace(DisplayState state) {
    // Serializing before modify keeps the write lock held only for the two moves.
    auto body = make_body(state);
    return value_.modify([&](Published& p) {
        p.state = std::move(state);
        p.body = std::move(body);
    });
}

DisplayHandle make_display_handle() {
    return std::make_shared<SharedDisplay>();
}

DisplayState clone_display_state(const DisplayState& state) {
    return state;
}

DisplayState display_snapshot(const SharedDisplay& display) {
    auto copy = display.read();
    return copy ? std::move(*copy) : DisplayState{};
}

std::shared_ptr<const std::string> display_body(const SharedDisplay& display) {
    return display.body();
}

bool publish_display_state(SharedDisplay& display, DisplayState state) {
    return display.replace(std::move(state));
}

void write_display_state(std::string& out, const DisplayState& state) {
    json::write_value(out, state);
}

std::string display_state_json(const DisplayState& state) {
    std::string out;
    // The reserve is only a size estimate: 512 bytes for the fixed members plus 160 per cart line.
    out.reserve(512 + 160 * state.items.size());
    write_display_state(out, state);
    return out;
}

}  // namespace kestrova::server
