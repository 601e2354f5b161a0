#pragma once
// The caption of the main window: the product name, the name of the key entry of the shop's
// fiscal certificate, and the business premise and device identifiers.
#include <string>
#include <string_view>

#include "core/core.h"
#include "platform/shell.h"

namespace kestrova {

// "Kestrova", or "Kestrova - {key entry name}" when the name is not empty, then " ({}-{})"
// with the trimmed premise and device when either is not blank.
std::string main_window_title(std::string_view key_entry_name, std::string_view premise_id,
                              std::string_view device_id);

// Composes the caption from the live settings and the fiscal client (loaded now when none is
// cached and a certificate path is set) and puts it on window "main". The caller holds the Core
// lock. Reports nothing: a certificate that does not load leaves the plain product name.
void set_main_window_title(Core& core, const ShellHandle& app);

}  // namespace kestrova
