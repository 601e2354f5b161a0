#pragma once
// The caption of the main window: the product name, the name of the key entry of the shop's
// fiscal certificate, and the business premise and device identifiers.
#include <string>
#include <string_view>

namespace kestrova::app {

// "Kestrova", or "Kestrova - {key entry name}" when the name is not empty, then " ({}-{})"
// with the trimmed premise and device when either is not blank.
std::string main_window_title(std::string_view key_entry_name, std::string_view premise_id,
                              std::string_view device_id);

}  // namespace kestrova::app
