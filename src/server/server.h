#pragma once
// The LAN server: the customer display and work-screen pages, the display state and the
// token-guarded work routes. It runs on its own thread with two I/O workers and one product
// reader thread (so a till's write never holds up the network threads), and never locks Core;
// everything it shares with the rest of the program is in ServerState and the status text.
//
// Start-up, in this order (before Core exists):
//   auto shared = make_server_shared(data_dir / "kestrova.sqlite3", settings.web_port);
//   start_web_server(shared.status, std::move(shared.state), settings.web_port);  // never blocks
//   (moved, so that the worker sees the channel closed if the server thread ends)
//   core.links.display = shared.display; core.links.server_status = shared.status;
//   core.links.work_token = shared.work_token;  remote worker gets std::move(shared.remote_rx)
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "server/display_state.h"
#include "server/remote_cmd.h"
#include "server/shared_value.h"

namespace kestrova::server {

// The work-screen access token (32 lower-case hex digits) behind its readers-writer lock.
using TokenHandle = std::shared_ptr<SharedValue<std::string>>;
// The server status text behind its readers-writer lock.
using StatusHandle = std::shared_ptr<SharedValue<std::string>>;

// The sending end of the remote-command channel behind a mutex that orders concurrent posts.
struct RemoteTx {
    std::mutex mutex;
    RemoteSender sender;
};

// What every route handler shares; built once before the server starts.
struct ServerState {
    std::filesystem::path
        db_path;  // the database file; the product reader keeps its own connection on it
    DisplayHandle display;
    TokenHandle work_token;
    std::shared_ptr<RemoteTx> remote_tx;
};

// The shared objects start-up makes, in start-up's order.
struct ServerShared {
    DisplayHandle display;     // default state
    TokenHandle work_token;    // a fresh token
    RemoteReceiver remote_rx;  // for the remote-command worker
    std::shared_ptr<ServerState> state;
    StatusHandle status;  // "Starting on port {port}…"
};
ServerShared make_server_shared(std::filesystem::path db_path, std::uint16_t port);

// "Starting on port {}…" (U+2026).
std::string starting_status(std::uint16_t port);

// Replaces the status text; a poisoned lock drops the new text and keeps the old.
void set_server_status(SharedValue<std::string>& status, std::string text);
// The status text; "" when its lock is poisoned.
std::string read_server_status(const SharedValue<std::string>& status);

// What the server allows a client, so that no device on the shop's network can hold every
// socket: a slow or silent client is cut off, and connections beyond the limit wait in the
// listen queue until one closes, so the process never runs out of descriptors.
struct WebServerOptions {
    std::string address = "0.0.0.0";  // all interfaces; tests use 127.0.0.1
    // A request's headers, counted from the accept for the first request of a connection and
    // from the first byte for later ones.
    std::chrono::milliseconds header_timeout{10'000};
    std::chrono::milliseconds idle_timeout{60'000};  // a keep-alive connection between requests
    std::chrono::milliseconds body_timeout{30'000};  // a request's body
    std::chrono::milliseconds send_timeout{30'000};  // an answer to a client that stops reading
    std::size_t max_connections = 256;
    std::uint32_t header_limit = 8192;  // bytes of request line and headers; more answers 431
};

// Control of a started server. Dropping it leaves the server running for the rest of the
// process, as start-up wants; tests call stop().
class WebServer {
public:
    WebServer() = default;
    // Waits until the listener is bound or has failed; the bound port, or 0 on failure/timeout.
    std::uint16_t wait_bound(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Stops serving, joins the server thread and releases its ServerState.
    void stop();

    struct Control;

private:
    friend WebServer start_web_server(StatusHandle, std::shared_ptr<ServerState>, std::uint16_t,
                                      WebServerOptions);
    std::shared_ptr<Control> control_;
};

// Starts the thread "web-server" and returns at once. The status text follows the server:
// "running" once bound, "Cannot bind port {}: {}", "Runtime error: {}", "Server error: {}", or
// "Thread error: {}" when the thread cannot be started. Port 0 takes a free port (tests).
WebServer start_web_server(StatusHandle status, std::shared_ptr<ServerState> state,
                           std::uint16_t port, WebServerOptions options = {});

}  // namespace kestrova::server
