// The baseline of the window till bench (bench/window_till.sh): a bare WebKitGTK 4.1 window of the
// program's size and WebKit settings, titled "Bare till", whose page answers a click on its button,
// or Enter in its field, with one call through a script message handler with a reply, as the
// program's bridge makes one, and on the answer adds a row to a table in a 560 px column on the
// left. The answer is given from the main loop, where and as the program's shell gives its answers.
//   kestrova_bare_till
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/webview_settings.h"

namespace {

// Laid out as the till is: the column that changes on the left, the field and a tile-sized button
// at the top of the right side. The table keeps its last 12 rows, so a new one is always in sight.
constexpr char page[] = R"(<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; display: flex; height: 100vh; font: 15px sans-serif; background: #f6f7f9; }
#cart { width: 560px; flex: none; overflow: hidden; background: #fff; border-right: 1px solid #e3e5e9; }
table { width: 100%; border-collapse: collapse; }
td { padding: 7px 10px; border-top: 1px solid #eef0f3; }
#shelf { flex: 1; padding: 18px 20px; display: flex; flex-direction: column; gap: 12px; }
#code { font-size: 18px; padding: 6px 12px; }
#add { width: 160px; height: 116px; border: 0; border-radius: 12px; background: #edeef1; }
</style></head><body>
<section id="cart"><table><tbody id="lines"></tbody></table></section>
<section id="shelf"><input id="code" autocomplete="off"><button id="add">Add</button></section>
<script>
const lines = document.getElementById('lines');
const code = document.getElementById('code');
let n = 0;
function add(what, done) {
  window.webkit.messageHandlers.bare.postMessage(what).then((answer) => {
    const row = lines.insertRow();
    row.innerHTML = `<td>${++n}</td><td>${answer}</td><td>1</td>`;
    if (lines.rows.length > 12) lines.deleteRow(0);
    if (done) done();
  });
}
// The button leaves the focus in the field, as the till's tiles do.
document.getElementById('add').addEventListener('mousedown', (e) => e.preventDefault());
document.getElementById('add').addEventListener('click', () => add('tile'));
code.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  // Emptied with the answer, as the till empties its field in the frame that shows the line.
  add(code.value, () => { code.value = ''; });
});
code.focus();
</script></body></html>)";

struct Pending {
    WebKitScriptMessageReply* reply;
    JSCValue* value;
};

gboolean answer(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    char* text = jsc_value_to_string(p->value);
    std::string echo = std::string("Item ") + (text ? text : "");
    g_free(text);
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(p->value), echo.c_str());
    webkit_script_message_reply_return_value(p->reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->value);
    delete p;
    return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    // At the priority the shell answers at: ahead of redrawing the window.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE, answer,
        new Pending{webkit_script_message_reply_ref(reply), JSC_VALUE(g_object_ref(value))},
        nullptr);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare",
                                                                           nullptr);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    kestrova::platform::apply_webview_settings(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "Bare till");
    gtk_window_set_default_size(GTK_WINDOW(win), 1360, 820);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(win), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
    gtk_widget_show_all(win);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
