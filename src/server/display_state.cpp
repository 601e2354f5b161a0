#include "server/display_state.h"

namespace kestrova::server {

DisplayHandle make_display_handle() { return std::make_shared<SharedDisplay>(DisplayState{}); }

DisplayState clone_display_state(const DisplayState& state) { return state; }

DisplayState display_snapshot(const SharedDisplay& display) {
    auto copy = display.read();
    return copy ? std::move(*copy) : DisplayState{};
}

bool publish_display_state(SharedDisplay& display, DisplayState state) {
    return display.replace(std::move(state));
}

void write_display_state(std::string& out, const DisplayState& state) { json::write_value(out, state); }

std::string display_state_json(const DisplayState& state) {
    std::string out;
    out.reserve(512 + 160 * state.items.size());
    write_display_state(out, state);
    return out;
}

}  // namespace kestrova::server
