/*
 * Builds the main window's caption, adding the key entry name and a bracketed premise-device pair
 * only when each has content.
 */
#include "app/window_title.h"

#include "i18n/white_space.h"

namespace kestrova::app {

std::string main_window_title(std::string_view key_entry_name, std::string_view premise_id,
                              std::string_view device_id) {
    std::string title = "Kestrova";
    if (!key_entry_name.empty()) {
        title += " - ";
        title += key_entry_name;
    }
    const std::string_view premise = trim_white_space(premise_id);
    const std::string_view device = trim_white_space(device_id);
    // One blank side still keeps the dash: premise "P1" with device "  " gives " (P1-)".
    if (!premise.empty() || !device.empty()) {
        title += " (";
        title += premise;
        title += '-';
        title += device;
        title += ')';
    }
    return title;
}

}  // namespace kestrova::app
