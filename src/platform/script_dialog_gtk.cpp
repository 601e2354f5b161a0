// Alert and confirm boxes as GTK message boxes, answered asynchronously: the page's script waits
// in the web process while the window goes on drawing and delivering answers. WebKit's own box
// takes every key, and a scanner's Enter after a code would answer OK.
#include "platform/script_dialog_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/scan_pace.h"

namespace kestrova::platform {

namespace {

// The box open over a window, kept on that window for its close request (dispatch below).
constexpr char open_box_key[] = "kestrova-script-box";

struct Box {
    WebKitScriptDialog* request;  // owned reference until answered
    GtkWindow* parent;            // outlives the box, which is destroyed with it
    ScanPace pace;
};

KeyKind key_kind(const GdkEventKey& key) {
    if (key.is_modifier) return KeyKind::modifier;
    switch (key.keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            return KeyKind::enter;
        default:
            break;
    }
    // With Ctrl or Alt a key is a shortcut (Alt+O is OK's mnemonic), not typing.
    if (key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return KeyKind::other;
    const gunichar c = gdk_keyval_to_unicode(key.keyval);
    return c != 0 && g_unichar_isprint(c) ? KeyKind::character : KeyKind::other;
}

// Answers the page once; a confirm box that goes without an answer says Cancel.
void answer(Box& box, bool ok) {
    if (!box.request) return;
    if (webkit_script_dialog_get_dialog_type(box.request) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(box.request, ok);
    webkit_script_dialog_close(box.request);
    webkit_script_dialog_unref(box.request);
    box.request = nullptr;
}

// Each key press, with the time it was made, before the box's own handling (Enter activates the
// default button, Space the focused one).
gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer data) {
    auto* box = static_cast<Box*>(data);
    return box->pace.swallow(key->time, key_kind(*key)) ? GDK_EVENT_STOP : GDK_EVENT_PROPAGATE;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    answer(*static_cast<Box*>(data), response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// However the box goes: answered, with its window, or with the web process that asked.
void on_destroy(GtkWidget* dialog, gpointer data) {
    auto* box = static_cast<Box*>(data);
    answer(*box, false);
    if (g_object_get_data(G_OBJECT(box->parent), open_box_key) == dialog)
        g_object_set_data(G_OBJECT(box->parent), open_box_key, nullptr);
    // A window manager gives the keyboard back to the window; without one it would stay with the
    // box that is gone, and the next code scanned at the till would go nowhere.
    if (!gtk_widget_in_destruction(GTK_WIDGET(box->parent))) gtk_window_present(box->parent);
}

// A window manager gives a new box the keyboard; without one (a till's kiosk session) the box
// takes it itself, or Tab would not move between its buttons.
gboolean on_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
    gtk_window_present(GTK_WINDOW(dialog));
    return GDK_EVENT_PROPAGATE;
}

void free_box(gpointer data, GClosure*) {
    delete static_cast<Box*>(data);
}

// A new web process never gets an answer meant for the one that crashed.
void on_web_process_gone(GtkWidget* dialog, WebKitWebProcessTerminationReason, WebKitWebView*) {
    gtk_widget_destroy(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    auto* parent = static_cast<GtkWindow*>(data);

    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(request));
    if (const char* title = gtk_window_get_title(parent))
        gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    // OK is the default and has the focus, as in WebKit's own box: a person's Enter confirms.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));

    auto* box = new Box{webkit_script_dialog_ref(request), parent, {}};
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key), box);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), box);
    g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), box, free_box,
                          GConnectFlags(0));
    // Disconnected when the box is destroyed.
    g_signal_connect_object(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), dialog,
                            G_CONNECT_SWAPPED);
    g_object_set_data(G_OBJECT(parent), open_box_key, dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    return TRUE;
}

// A modal box holds GTK's grab, under which GTK drops a close request for the window behind it.
// The window's close button still closes the window: its box goes first, answered Cancel.
void dispatch(GdkEvent* event, gpointer) {
    if (event->type == GDK_DELETE && event->any.window) {
        gpointer widget = nullptr;
        gdk_window_get_user_data(event->any.window, &widget);
        if (GTK_IS_WINDOW(widget))
            if (gpointer box = g_object_get_data(G_OBJECT(widget), open_box_key))
                gtk_widget_destroy(GTK_WIDGET(box));
    }
    gtk_main_do_event(event);
}

}  // namespace

void handle_script_dialogs(WebKitWebView* view, GtkWindow* window) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
    gdk_event_handler_set(dispatch, nullptr, nullptr);
}

}  // namespace kestrova::platform
