// The baseline of the start-up bench: a bare WebKitGTK 4.1 window titled NAME that loads a
// one-line page filling it with the colour RRGGBB, with the WebKit settings of the program's
// window.   kestrova_bare_window NAME RRGGBB
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/webview_settings.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    gtk_init(&argc, &argv);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(win), 1360, 820);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    kestrova::platform::apply_webview_settings(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
    gtk_container_add(GTK_CONTAINER(win), view);
    std::string page = std::string("<body style=\"margin:0;background:#") + argv[2] + "\"></body>";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
