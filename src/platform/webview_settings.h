// The WebKit settings of the program's window, in one place: the window and the bare windows the
// benchmarks compare it with take the same ones, so that a ratio measures the page and the
// program, not a setting.
#pragma once

#include <webkit2/webkit2.h>

namespace kestrova::platform {

inline void apply_webview_settings(WebKitSettings* settings) {
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is flat: no video, no 3-D, no animation worth a layer. Composited, every layer
    // (the tile grid scrolls in one of its own) holds its textures, 100 MB on a machine without
    // a GPU driver, and the GL set-up delays the first frame; painted directly it needs neither.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace kestrova::platform
