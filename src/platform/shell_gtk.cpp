// The shipped window on Linux: one GTK window with a WebKit view that shows the embedded page
// from the app's own scheme. Commands run on the command thread; replies, events, titles and the
// exit request reach the UI thread through one FIFO drained on the main loop, so an event queued
// before a reply reaches the page first.
#include "platform/shell_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>
#include <string_view>
#include <variant>

#include "json/utf8.h"
#include "json/writer.h"
#include "platform/bridge_envelope.h"
#include "platform/command_queue.h"
#include "platform/page_files.h"
#include "platform/script_dialog_gtk.h"
#include "platform/webview_settings.h"

namespace kestrova {

namespace {

using platform::app_origin;

bool allowed_uri(std::string_view uri) {
    const std::string_view origin = app_origin;
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    if (uri.substr(0, origin.size()) != origin) return false;
    return uri.size() == origin.size() || uri[origin.size()] == '/';
}

struct EventItem {
    std::string name, payload;
};
struct ReplyItem {
    WebKitScriptMessageReply* reply;  // owned reference
    JSCContext* context;              // owned reference
    std::string envelope;             // {"ok":…} as the bridge script reads it
};
struct TitleItem {
    std::string title;
};
struct ExitItem {
    int code;
};
using Item = std::variant<EventItem, ReplyItem, TitleItem, ExitItem>;

class GtkShell final : public ShellOps, public std::enable_shared_from_this<GtkShell> {
public:
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<platform::CommandQueue> commands;
    InvokeHandler invoke;
    int exit_code = 0;

    void emit(std::string_view event, std::string_view payload_json) override {
        push(EventItem{std::string(event),
                       std::string(payload_json.empty() ? "null" : payload_json)});
    }
    void set_window_title(std::string_view label, std::string_view title) override {
        if (label != "main") return;
        std::string text = json::valid_utf8(title);
        {
            std::lock_guard lock(mutex_);
            title_ = text;
        }
        push(TitleItem{std::move(text)});
    }
    std::string window_title(std::string_view label) override {
        if (label != "main") return {};
        std::lock_guard lock(mutex_);
        return title_;
    }
    void request_exit(int code) override { push(ExitItem{code}); }
    bool has_listener(std::string_view event) override {
        std::lock_guard lock(mutex_);
        return listened_.contains(std::string(event));
    }
    // The page's bridge says so when it subscribes to an event.
    void add_listener(std::string event) {
        std::lock_guard lock(mutex_);
        listened_.insert(std::move(event));
    }

    void set_initial_title(std::string title) {
        std::lock_guard lock(mutex_);
        title_ = std::move(title);
    }

    void push(Item item) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                release_unsent(item);
                return;
            }
            fifo_.push_back(std::move(item));
            if (!drain_scheduled_) drain_scheduled_ = schedule = true;
        }
        // A source, not g_main_context_invoke: the latter would run at once on the main thread
        // and overtake what is already queued. Ahead of redrawing (GDK_PRIORITY_REDRAW): drawing
        // a frame of the window takes tens of milliseconds without a GPU, and an answer waiting
        // behind it holds the page's next step back.
        if (schedule)
            g_idle_add_full(G_PRIORITY_HIGH_IDLE, &GtkShell::drain_cb,
                            new std::shared_ptr<GtkShell>(shared_from_this()), nullptr);
    }

    void close() {
        std::deque<Item> rest;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            rest.swap(fifo_);
        }
        for (auto& item : rest) release_unsent(item);
    }

private:
    static void release_unsent(Item& item) {
        if (auto* r = std::get_if<ReplyItem>(&item)) {
            // Only reachable once the loop has ended; the page is gone.
            r->reply = nullptr;
            r->context = nullptr;
        }
    }

    static gboolean drain_cb(gpointer data) {
        std::unique_ptr<std::shared_ptr<GtkShell>> self(
            static_cast<std::shared_ptr<GtkShell>*>(data));
        (*self)->drain();
        return G_SOURCE_REMOVE;
    }

    void drain() {
        std::deque<Item> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(fifo_);
            drain_scheduled_ = false;
        }
        for (auto& item : batch) std::visit([this](auto& it) { deliver(it); }, item);
    }

    void deliver(EventItem& e) {
        if (!view) return;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&args, "{sv}", "name",
                              g_variant_new_string(json::valid_utf8(e.name).c_str()));
        g_variant_builder_add(&args, "{sv}", "payload",
                              g_variant_new_string(json::valid_utf8(e.payload).c_str()));
        static constexpr char body[] =
            "if (window.__kestrovaDeliver) window.__kestrovaDeliver(name, payload);";
        webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&args),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void deliver(ReplyItem& r) {
        JSCValue* v = jsc_value_new_string(r.context, r.envelope.c_str());
        webkit_script_message_reply_return_value(r.reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(r.reply);
        g_object_unref(r.context);
    }
    void deliver(TitleItem& t) {
        if (window) gtk_window_set_title(GTK_WINDOW(window), t.title.c_str());
    }
    void deliver(ExitItem& x) {
        exit_code = x.code;
        gtk_main_quit();
    }

    std::mutex mutex_;
    std::deque<Item> fifo_;
    bool drain_scheduled_ = false;
    bool closed_ = false;
    std::string title_;
    std::set<std::string> listened_;
};

// Answers one call once, from any thread, by queueing the answer on the shell's FIFO.
class GtkReply final : public ReplySink {
public:
    GtkReply(std::shared_ptr<GtkShell> shell, WebKitScriptMessageReply* reply, JSCContext* context)
        : shell_(std::move(shell)),
          reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~GtkReply() override {
        // A call whose handler dropped its reply still ends, as the test host's does.
        if (!answered_.exchange(true))
            shell_->push(ReplyItem{reply_, context_, std::string(platform::kNoAnswerEnvelope)});
    }
    void resolve(std::string json) override {
        if (answered_.exchange(true)) return;
        shell_->push(ReplyItem{reply_, context_, platform::answer_envelope_ok(json)});
    }
    void reject(std::string error) override {
        if (answered_.exchange(true)) return;
        shell_->push(ReplyItem{reply_, context_, platform::answer_envelope_error(error)});
    }

private:
    std::shared_ptr<GtkShell> shell_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

struct RunState {
    std::shared_ptr<GtkShell> shell;
    SetupHook setup;
};

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const platform::PageFile* file = platform::find_page_file(path ? path : "/");
    if (!file) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The table lives for the whole process, so the stream can read it in place.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
    std::string mime = file->mime.substr(0, file->mime.find(';'));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->bytes.size()),
                                     mime.c_str());
    g_object_unref(stream);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    // Only the page loaded from our own scheme may call commands; navigation elsewhere is refused
    // anyway, and this keeps a call from any other document out.
    const char* uri = shell->view ? webkit_web_view_get_uri(shell->view) : nullptr;
    if (!uri || !allowed_uri(uri) || std::string_view(uri).starts_with("about:")) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "Command bridge refused: foreign origin");
        return TRUE;
    }
    std::string text;
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
    }
    if (auto event = platform::parse_listen_notice(text)) {
        shell->add_listener(std::move(*event));
        JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        return TRUE;
    }
    auto envelope = platform::parse_bridge_envelope(text);
    if (!envelope) {
        webkit_script_message_reply_return_error_message(reply, envelope.error().c_str());
        return TRUE;
    }
    CommandCall call;
    call.name = std::move(envelope->name);
    call.args = std::move(envelope->args);
    call.raw_payload = envelope->raw_payload;
    call.reply = Reply{
        std::make_shared<GtkReply>(shell->shared_from_this(), reply, jsc_value_get_context(value))};
    call.app = ShellHandle{shell->shared_from_this()};
    shell->commands->post_call(shell->invoke, std::move(call));
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // A dropped file, a link or a script asking for another address all end here.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri && allowed_uri(uri))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    GList* items = webkit_context_menu_get_items(menu);
    GList* drop = nullptr;
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
                drop = g_list_prepend(drop, item);
                break;
            default:
                break;
        }
    }
    for (GList* l = drop; l; l = l->next)
        webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(l->data));
    g_list_free(drop);
    return FALSE;
}

// The page goes with the load itself, as the app scheme's "/" would serve it: the document does
// not wait for the main thread to answer its request, busy as that is drawing the window's first
// frames. Reloading such a load shows an empty page, so a new web process loads it the same way.
void load_page(WebKitWebView* view) {
    const std::string home = std::string(app_origin) + "/";
    if (const platform::PageFile* index = platform::find_page_file("/"))
        webkit_web_view_load_html(view, index->bytes.c_str(), home.c_str());
    else
        webkit_web_view_load_uri(view, home.c_str());
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    load_page(view);
}

void set_icon(GtkWindow* window) {
    const platform::PageFile* logo = platform::find_page_file("/logo.png");
    if (!logo) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->bytes.data()),
                                logo->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pix);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

gboolean run_setup(gpointer data) {
    std::unique_ptr<RunState> state(static_cast<RunState*>(data));
    if (state->setup) state->setup(ShellHandle{state->shell});
    return G_SOURCE_REMOVE;
}

// The page's first call starts JavaScriptCore in this process too (a call arrives, and its answer
// leaves, as a JavaScript value): 40 ms and more on this thread, in the way of that call. Done
// while the web process is still starting, it is over before the page asks; a second context
// costs a few milliseconds.
gboolean warm_up_javascript(gpointer) {
    g_object_unref(jsc_context_new());
    return G_SOURCE_REMOVE;
}

}  // namespace

namespace platform {

int run_gtk_shell(const ShellConfig& config, SetupHook setup, InvokeHandler invoke,
                  const GtkShellOptions& options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running Kestrova: cannot open display\n");
        return 101;
    }
    auto commands = CommandQueue::start();
    if (!commands) {
        std::fprintf(stderr, "error while running Kestrova: %s\n", commands.error().c_str());
        return 101;
    }
    if (!config.identifier.empty()) g_set_prgname(config.identifier.c_str());

    auto shell = std::make_shared<GtkShell>();
    shell->commands = *commands;
    shell->invoke = std::move(invoke);
    shell->set_initial_title(config.title);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), app_scheme);
    webkit_web_context_register_uri_scheme(context, app_scheme, serve_page_file, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    if (const PageFile* bridge = find_bridge_script("bridge-webkit.js")) add_script(bridge->bytes);
    if (!options.extra_user_script.empty()) add_script(options.extra_user_script);
    g_signal_connect(content, "script-message-with-reply-received::kestrova",
                     G_CALLBACK(on_script_message), shell.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestrova",
                                                                           nullptr);

    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, nullptr));
    g_object_unref(content);
    auto* view = WEBKIT_WEB_VIEW(view_widget);
    shell->view = view;
    apply_webview_settings(webkit_web_view_get_settings(view));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    // The web process starts with the load: the window is built while it does.
    load_page(view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    shell->window = window;
    gtk_window_set_title(GTK_WINDOW(window), json::valid_utf8(config.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    set_icon(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);
    handle_script_dialogs(view, GTK_WINDOW(window));

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view_widget);

    // Runs once the loop has started, as the set-up hook expects.
    g_idle_add(run_setup, new RunState{shell, std::move(setup)});
    g_idle_add(warm_up_javascript, nullptr);
    gtk_main();

    shell->close();
    shell->view = nullptr;
    shell->window = nullptr;
    return shell->exit_code;
}

}  // namespace platform

int run_shell(const ShellConfig& config, SetupHook setup, InvokeHandler invoke) {
    return platform::run_gtk_shell(config, std::move(setup), std::move(invoke), {});
}

}  // namespace kestrova
