// Command arguments, readers only: the first byte picks a command of the dispatcher's table and
// the rest is its argument object, read exactly as the command reads it; nothing runs. A first
// byte of 255 makes the rest a whole call as the bridges receive it ({"cmd":…,"args":…}).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/dispatcher.h"
#include "json/reader.h"
#include "platform/bridge_envelope.h"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto& entries = command_table().entries();
    CommandCall call;
    const Entry* entry = nullptr;
    if (data[0] == 255) {
        auto envelope = platform::parse_bridge_envelope(text);
        if (!envelope) return 0;
        entry = command_table().find(envelope->name);
        if (!entry) return 0;
        call.name = std::move(envelope->name);
        call.args = std::move(envelope->args);
        call.raw_payload = envelope->raw_payload;
    } else {
        entry = &entries[data[0] % entries.size()];
        auto args = json::parse(text);
        if (!args) return 0;
        call.name = std::string(entry->info.name);
        call.args = std::move(*args);
    }
    (void)entry->check_args(call);
    return 0;
}
