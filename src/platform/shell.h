#pragma once
// The desktop shell as the backend sees it: a window (or the test host's loopback bridge)
// that delivers the page's command calls and carries events and titles back.
// Implementations: shell_gtk (the shipped window on Linux), shell_http (kestrova-e2e-host).
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrova {

// What a running shell offers to any thread. Copyable; every call is safe from any thread
// and none blocks on the UI thread.
struct ShellOps {
    virtual ~ShellOps() = default;
    // Sends an event to the page; `payload_json` is compact JSON text ("null" for none).
    virtual void emit(std::string_view event, std::string_view payload_json) = 0;
    virtual void set_window_title(std::string_view label, std::string_view title) = 0;
    virtual std::string window_title(std::string_view label) = 0;
    virtual void request_exit(int code) = 0;
    // Whether a page has subscribed to `event` yet. A shell that cannot tell says yes, so
    // nothing waits on it.
    virtual bool has_listener(std::string_view /*event*/) { return true; }
};

struct ShellHandle {
    std::shared_ptr<ShellOps> ops;

    void emit(std::string_view event, std::string_view payload_json = "null") const {
        if (ops) ops->emit(event, payload_json);
    }
    void set_window_title(std::string_view label, std::string_view title) const {
        if (ops) ops->set_window_title(label, title);
    }
    std::string window_title(std::string_view label) const {
        return ops ? ops->window_title(label) : std::string();
    }
    void request_exit(int code) const {
        if (ops) ops->request_exit(code);
    }
    bool has_listener(std::string_view event) const { return ops && ops->has_listener(event); }
};

// Answers one call exactly once; later answers are ignored. Safe to move to another thread.
struct ReplySink {
    virtual ~ReplySink() = default;
    virtual void resolve(std::string json) = 0;  // compact JSON text of the result
    virtual void reject(std::string error) = 0;  // the error text the page shows
};

struct Reply {
    std::shared_ptr<ReplySink> sink;
    void resolve(std::string json) const {
        if (sink) sink->resolve(std::move(json));
    }
    void reject(std::string error) const {
        if (sink) sink->reject(std::move(error));
    }
};

struct CommandCall {
    std::string name;
    nlohmann::json args;       // the argument object (a non-object holds no keys)
    bool raw_payload = false;  // the call carried raw bytes instead of JSON arguments
    Reply reply;
    ShellHandle app;
};

// Returns false for an unknown name; the shell then answers "Command {name} not found".
using InvokeHandler = std::function<bool(CommandCall call)>;
// Called once on the main thread when the shell's loop runs and the page is about to load.
using SetupHook = std::function<void(ShellHandle app)>;

struct ShellConfig {
    std::string title = "Kestrova";
    int width = 1360;
    int height = 820;
    int min_width = 1024;
    int min_height = 640;
    bool centered = true;
    std::string identifier;
};

// The shipped window. Runs the event loop on the calling thread until the window closes;
// returns the exit code. Without a display it prints "error while running Kestrova: …" and
// returns 101.
int run_shell(const ShellConfig& config, SetupHook setup, InvokeHandler invoke);

}  // namespace kestrova
