/*
 * Builds the main window caption from a key entry name and the trimmed premise and device
 * identifiers, then puts it on the shell. set_main_window_title reads the fiscal settings from
 * Core and asks for the fiscal client only when a non-blank certificate path is set.
 */
#include "pos/window_title.h"

#include "i18n/white_space.h"
#include "pos/fiscal_client.h"

namespace kestrova {

std::string main_window_title(std::string_view key_entry_name, std::string_view premise_id,
                              std::string_view device_id) {
    std::string title = "Kestrova";
    if (!key_entry_name.empty()) {
        title += " - ";
        title += key_entry_name;
    }
    const std::string_view premise = trim_white_space(premise_id);
    const std::string_view device = trim_white_space(device_id);
    // Either identifier alone still yields the parentheses, e.g. premise "P1" with a blank device
    // gives "Kestrova (P1-)".
    if (!premise.empty() || !device.empty()) {
        title += " (";
        title += premise;
        title += '-';
        title += device;
        title += ')';
    }
    return title;
}

void set_main_window_title(Core& core, const ShellHandle& app) {
    const FiscalSettings& fiscal = core.settings.fiscal;
    std::string key_name;
    if (!trim_white_space(fiscal.cert_path).empty()) {
        // Only the name is kept: the client reference is released before the shell is called.
        if (auto client = get_fiscal_client(core)) key_name = (*client)->key_entry_name;
    }
    app.set_window_title("main", main_window_title(key_name, fiscal.premise_id, fiscal.device_id));
}

}  // namespace kestrova
