// Finds a window of the X server by its caption, for the window tests and the window benches.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace kestrova::x11 {

// The first window below `w` whose caption is NAME, or NAME and more after a blank: the program's
// caption may carry its premise and device, "Kestrova (PP1-BLAG1)". With `viewable`, only one
// that is mapped and shown.
inline Window find_named(Display* d, Window w, const char* name, bool viewable = false) {
    char* title = nullptr;
    if (XFetchName(d, w, &title) && title) {
        const std::size_t n = std::strlen(name);
        bool same = std::strncmp(title, name, n) == 0 && (title[n] == '\0' || title[n] == ' ');
        XFree(title);
        XWindowAttributes a{};
        if (same && (!viewable || (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)))
            return w;
    }
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = find_named(d, kids[i], name, viewable);
    if (kids) XFree(kids);
    return found;
}

}  // namespace kestrova::x11
