#pragma once
// The page's alert and confirm boxes in the window, drawn by the program rather than by WebKit so
// that a barcode scanner's keys answer nothing in them (platform/scan_pace.h).

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace kestrova::platform {

// From now on the view's alert and confirm boxes open as modal message boxes over `window`; a
// prompt and the before-unload question keep WebKit's own. Call once per window.
void handle_script_dialogs(WebKitWebView* view, GtkWindow* window);

}  // namespace kestrova::platform
