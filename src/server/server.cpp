// Asio's awaitable header uses std::exchange without including <utility> (Boost 1.74).
#include <utility>

#include "server/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "server/assets.h"
#include "server/token.h"
#include "server/work_products.h"
#include "server/work_query.h"

namespace kestrova::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {

constexpr std::uint64_t kMaxCommandBody = 2 * 1024 * 1024;
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

auto ec_token(beast::error_code& ec) {
    return asio::redirect_error(asio::use_awaitable, ec);
}

// ---- answers ----

// One answer of a handler: a status, the handler's own headers, and a body that is either
// the program's constant data (sent without copying) or text made for this request.
struct Answer {
    http::status status = http::status::ok;
    std::vector<std::pair<http::field, std::string_view>> headers;
    std::string body;
    std::string_view constant_body;
    bool constant = false;
    SharedText shared_body;  // a text made once and sent to many (display state, product lists)
};

Answer bare(http::status s) {
    return Answer{s, {}, {}, {}, false, {}};
}

Answer text_answer(http::status s, std::string text) {
    return Answer{s, {{http::field::content_type, kTextType}}, std::move(text), {}, false, {}};
}

Answer json_answer(std::string json) {
    return Answer{
        http::status::ok, {{http::field::content_type, kJsonType}}, std::move(json), {}, false, {}};
}

Answer shared_json_answer(SharedText json) {
    return Answer{http::status::ok, {{http::field::content_type, kJsonType}}, {}, {}, false,
                  std::move(json)};
}

Answer constant_answer(std::string_view type, std::string_view body, bool cache_a_day = false) {
    Answer a;
    a.headers.emplace_back(http::field::content_type, type);
    if (cache_a_day) a.headers.emplace_back(http::field::cache_control, "max-age=86400");
    a.constant_body = body;
    a.constant = true;
    return a;
}

// The date header, formatted once a second per thread.
std::string_view http_date() {
    thread_local std::time_t last = 0;
    thread_local std::array<char, 64> text{};
    thread_local std::size_t len = 0;
    std::time_t now = std::time(nullptr);
    if (now != last) {
        last = now;
        std::tm tm{};
        gmtime_r(&now, &tm);
        len = std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    }
    return {text.data(), len};
}

template <class Body>
void fill(http::response<Body>& res, const Answer& a, unsigned version, bool keep_alive) {
    res.version(version);
    res.result(a.status);
    for (const auto& [field, value] : a.headers)
        res.set(field, beast::string_view(value.data(), value.size()));
    std::string_view date = http_date();
    res.set(http::field::date, beast::string_view(date.data(), date.size()));
    res.keep_alive(keep_alive);
    res.prepare_payload();
}

template <class Body>
awaitable<beast::error_code> send(beast::tcp_stream& stream, http::response<Body>& res,
                                  bool head_only) {
    beast::error_code ec;
    if (head_only) {
        http::response_serializer<Body> sr(res);
        co_await http::async_write_header(stream, sr, ec_token(ec));
    } else {
        co_await http::async_write(stream, res, ec_token(ec));
    }
    co_return ec;
}

awaitable<beast::error_code> send_answer(beast::tcp_stream& stream, Answer& a, unsigned version,
                                         bool keep_alive, bool head_only) {
    if (a.constant || a.shared_body) {
        std::string_view body = a.shared_body ? std::string_view(*a.shared_body) : a.constant_body;
        http::response<http::span_body<const char>> res;
        res.body() = beast::span<const char>(body.data(), body.size());
        fill(res, a, version, keep_alive);
        co_return co_await send(stream, res, head_only);
    }
    http::response<http::string_body> res;
    res.body() = std::move(a.body);
    fill(res, a, version, keep_alive);
    co_return co_await send(stream, res, head_only);
}

// ---- routes ----

enum class Handler {
    display_page,
    work_page,
    logo,
    display_state,
    health,
    work_state,
    work_products,
    work_cmd
};

struct Route {
    std::string_view path;
    bool post;  // false: GET (and HEAD)
    Handler handler;
};

// In the order of registration.
constexpr std::array<Route, 9> kRoutes = {{
    {"/", false, Handler::display_page},
    {"/work", false, Handler::work_page},
    {"/logo.png", false, Handler::logo},
    {"/favicon.ico", false, Handler::logo},
    {"/api/display", false, Handler::display_state},
    {"/api/health", false, Handler::health},
    {"/api/work/state", false, Handler::work_state},
    {"/api/work/products", false, Handler::work_products},
    {"/api/work/cmd", true, Handler::work_cmd},
}};

// The published text, shared rather than copied and written anew.
Answer respond_display_state(const ServerState& st) {
    return shared_json_answer(display_body(*st.display));
}

// Handlers that need nothing of the request beyond its query; the product list is answered by
// the session through the reader thread.
Answer handle_get(Handler h, const ServerState& st, std::string_view query) {
    switch (h) {
        case Handler::display_page:
            return constant_answer(kHtmlType, assets::display_page());
        case Handler::work_page:
            return constant_answer(kHtmlType, assets::work_page());
        case Handler::logo:
            return constant_answer("image/png", assets::logo_png(), true);
        case Handler::health:
            return constant_answer(kTextType, "ok");
        case Handler::display_state:
            return respond_display_state(st);
        case Handler::work_state: {
            auto wq = extract_work_query(query);
            if (!wq) return text_answer(http::status::bad_request, wq.error());
            if (!check_work_token(*st.work_token, wq->t)) return bare(http::status::unauthorized);
            return respond_display_state(st);
        }
        case Handler::work_products:
        case Handler::work_cmd:
            break;
    }
    return bare(http::status::not_found);
}

// Everything the sessions of one running server share.
struct ServerContext {
    std::shared_ptr<ServerState> st;
    WebServerOptions options;
    ProductReader* products = nullptr;  // lives as long as the runtime runs
    std::atomic<std::size_t> live{0};   // open connections
};

// Hands a product request to the reader thread and resumes the session with its answer.
template <class Token>
auto async_products(ProductReader& reader, std::string q, std::string currency, Token&& token) {
    return asio::async_initiate<Token, void(Result<SharedText>)>(
        [&reader](auto handler, std::string q, std::string currency) {
            auto executor = asio::get_associated_executor(handler);
            reader.submit(std::move(q), std::move(currency),
                          [handler = std::move(handler), executor](Result<SharedText> r) mutable {
                              asio::post(executor,
                                         [handler = std::move(handler),
                                          r = std::move(r)]() mutable { handler(std::move(r)); });
                          });
        },
        token, std::move(q), std::move(currency));
}

awaitable<Answer> handle_work_products(ServerContext& cx, std::string_view query) {
    const ServerState& st = *cx.st;
    auto wq = extract_work_query(query);
    if (!wq) co_return text_answer(http::status::bad_request, wq.error());
    if (!check_work_token(*st.work_token, wq->t)) co_return bare(http::status::unauthorized);
    std::string currency =
        st.display->inspect([](const DisplayState& s) { return s.currency; }).value_or("");
    auto body = co_await async_products(*cx.products, std::move(wq->q), std::move(currency),
                                        asio::use_awaitable);
    if (!body) co_return bare(http::status::internal_server_error);
    co_return shared_json_answer(std::move(*body));
}

// Sends a parsed command to the point-of-sale worker.
Answer send_command(const ServerState& st, RemoteCmd cmd) {
    if (!st.remote_tx) return bare(http::status::service_unavailable);
    {
        std::lock_guard lock(st.remote_tx->mutex);
        if (!st.remote_tx->sender.send(std::move(cmd)))
            return bare(http::status::service_unavailable);
    }
    return json_answer("{\"ok\":true}");
}

// After an answer that left a request body unread: stop sending, take in what the client is
// still sending for a short while, then close, so that the client reads the answer instead of
// a connection reset.
awaitable<void> linger_close(beast::tcp_stream& stream) {
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(std::chrono::seconds(2));
    std::array<char, 16384> scratch;
    std::uint64_t total = 0;
    while (!ec && total < 64u * 1024 * 1024) {
        total += co_await stream.async_read_some(asio::buffer(scratch), ec_token(ec));
    }
    stream.socket().close(ec);
}

bool has_body(const http::request_parser<http::empty_body>& p) {
    return p.chunked() || (p.content_length() && *p.content_length() > 0);
}

// A request the parser refused for its form (not a closed or silent connection).
bool malformed(const beast::error_code& ec) {
    if (ec.category() != beast::http::make_error_code(http::error::bad_method).category())
        return false;
    return ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more && ec != http::error::short_read;
}

// Holds one of the server's connection places for as long as a session runs.
struct ConnectionPlace {
    std::shared_ptr<ServerContext> cx;
    ~ConnectionPlace() { cx->live.fetch_sub(1); }
};

awaitable<void> session(tcp::socket socket, std::shared_ptr<ServerContext> cx) {
    ConnectionPlace place{cx};
    const WebServerOptions& opt = cx->options;
    const std::shared_ptr<ServerState>& st = cx->st;
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    // The first request's headers are due within the header time of the accept.
    auto header_deadline = std::chrono::steady_clock::now() + opt.header_timeout;
    for (bool first = true;; first = false) {
        beast::error_code ec;
        if (!first) {
            if (buffer.size() == 0) {
                // Between requests: the connection may stay idle for the idle time.
                stream.expires_after(opt.idle_timeout);
                std::size_t n = co_await stream.async_read_some(buffer.prepare(4096), ec_token(ec));
                if (ec) break;
                buffer.commit(n);
            }
            header_deadline = std::chrono::steady_clock::now() + opt.header_timeout;
        }
        std::optional<http::request_parser<http::empty_body>> head;
        head.emplace();
        head->header_limit(opt.header_limit);
        // No limit while the header is read (the route decides); an empty optional would
        // compare as smaller than any length in this Beast version.
        head->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream.expires_at(header_deadline);
        co_await http::async_read_header(stream, buffer, *head, ec_token(ec));
        stream.expires_never();
        if (ec) {
            // Headers over the limit and broken framing are answered; a silent, slow or
            // closed client is simply let go.
            if (ec != http::error::header_limit && !malformed(ec)) break;
            Answer refusal =
                bare(ec == http::error::header_limit ? http::status::request_header_fields_too_large
                                                     : http::status::bad_request);
            stream.expires_after(opt.send_timeout);
            auto sent = co_await send_answer(stream, refusal, 11, false, false);
            if (!sent) co_await linger_close(stream);
            co_return;
        }

        const auto& req = head->get();
        const unsigned version = req.version();
        bool keep_alive = req.keep_alive();
        const http::verb method = req.method();
        std::string_view target(req.target().data(), req.target().size());
        auto qmark = target.find('?');
        std::string_view path = target.substr(0, qmark);
        std::string query(qmark == std::string_view::npos ? std::string_view()
                                                          : target.substr(qmark + 1));

        const Route* route = nullptr;
        for (const Route& r : kRoutes)
            if (r.path == path) {
                route = &r;
                break;
            }

        const bool head_only = method == http::verb::head;
        Answer answer;
        bool body_unread = has_body(*head);

        if (route && route->handler == Handler::work_cmd && method == http::verb::post) {
            // Query, content type, body, command, then the token: the first failure answers.
            auto wq = extract_work_query(query);
            auto ct = req[http::field::content_type];
            std::string_view content_type(ct.data(), ct.size());
            bool has_type = req.find(http::field::content_type) != req.end();
            const bool expects_continue = beast::iequals(req[http::field::expect], "100-continue");
            if (!wq) {
                answer = text_answer(http::status::bad_request, wq.error());
            } else if (!has_type || !is_json_content_type(content_type)) {
                answer = text_answer(http::status::unsupported_media_type,
                                     "Expected request with `Content-Type: application/json`");
            } else if (head->content_length() && *head->content_length() > kMaxCommandBody) {
                answer = text_answer(http::status::payload_too_large,
                                     "Failed to buffer the request body: length limit exceeded");
            } else {
                if (expects_continue) {
                    http::response<http::empty_body> cont{http::status::continue_, version};
                    stream.expires_after(opt.send_timeout);
                    co_await http::async_write(stream, cont, ec_token(ec));
                    if (ec) break;
                }
                http::request_parser<http::string_body> full(std::move(*head));
                head.reset();
                full.body_limit(kMaxCommandBody);
                stream.expires_after(opt.body_timeout);
                co_await http::async_read(stream, buffer, full, ec_token(ec));
                stream.expires_never();
                if (ec == http::error::body_limit) {
                    answer =
                        text_answer(http::status::payload_too_large,
                                    "Failed to buffer the request body: length limit exceeded");
                } else if (ec) {
                    if (!malformed(ec)) break;  // closed, reset or too slow
                    answer = text_answer(http::status::bad_request,
                                         "Failed to buffer the request body: " + ec.message());
                } else {
                    body_unread = false;
                    auto parsed = deserialize_remote_cmd(full.get().body());
                    if (auto* err = std::get_if<RemoteCmdError>(&parsed)) {
                        answer =
                            err->kind == RemoteCmdError::malformed
                                ? text_answer(
                                      http::status::bad_request,
                                      "Failed to parse the request body as JSON: " + err->text)
                                : text_answer(
                                      http::status::unprocessable_entity,
                                      "Failed to deserialize the JSON body into the target type: " +
                                          err->text);
                    } else if (!check_work_token(*st->work_token, wq->t)) {
                        answer = bare(http::status::unauthorized);
                    } else {
                        answer = send_command(*st, std::move(std::get<RemoteCmd>(parsed)));
                    }
                }
            }
        } else {
            bool framing_error = false;
            if (body_unread) {
                // A body nobody asked for: take it in (within the same bound) and drop it.
                http::request_parser<http::string_body> full(std::move(*head));
                head.reset();
                full.body_limit(kMaxCommandBody);
                if (!(full.content_length() && *full.content_length() > kMaxCommandBody)) {
                    stream.expires_after(opt.body_timeout);
                    co_await http::async_read(stream, buffer, full, ec_token(ec));
                    stream.expires_never();
                    if (!ec)
                        body_unread = false;
                    else if (malformed(ec))
                        framing_error = true;
                    else if (ec != http::error::body_limit)
                        break;
                }
            }
            if (framing_error) {
                answer = bare(http::status::bad_request);
            } else if (!route) {
                answer = bare(http::status::not_found);
            } else if (route->post ? method != http::verb::post
                                   : method != http::verb::get && method != http::verb::head) {
                answer = bare(http::status::method_not_allowed);
                answer.headers.emplace_back(http::field::allow, route->post ? "POST" : "GET,HEAD");
            } else if (route->handler == Handler::work_products) {
                answer = co_await handle_work_products(*cx, query);
            } else {
                answer = handle_get(route->handler, *st, query);
            }
        }

        if (body_unread) keep_alive = false;
        stream.expires_after(opt.send_timeout);
        ec = co_await send_answer(stream, answer, version, keep_alive, head_only);
        stream.expires_never();
        if (ec) break;
        if (body_unread) {
            co_await linger_close(stream);
            co_return;
        }
        if (!keep_alive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

// Takes the next connection, made close-on-exec as it is accepted so that no program the
// shop starts from Kestrova inherits it.
awaitable<beast::error_code> accept_one(tcp::acceptor& acceptor, tcp::socket& socket) {
    beast::error_code ec;
#if defined(__linux__)
    co_await acceptor.async_wait(tcp::acceptor::wait_read, ec_token(ec));
    if (ec) co_return ec;
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        ec.assign(errno, boost::system::system_category());
        co_return ec;
    }
    socket.assign(acceptor.local_endpoint(ec).protocol(), fd, ec);
    if (ec) ::close(fd);
#else
    co_await acceptor.async_accept(socket, ec_token(ec));
#endif
    co_return ec;
}

// Runs on a strand of its own: the acceptor's completions come on either serving
// thread, and without one a completion could resume this coroutine on the other thread while the
// first is still leaving the suspension that started the wait.
awaitable<void> accept_loop(tcp::acceptor& acceptor, asio::io_context::executor_type io,
                            std::shared_ptr<ServerContext> cx) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        beast::error_code ec;
        if (cx->live.load() >= cx->options.max_connections) {
            // At the limit, further connections wait in the listen queue until one closes.
            pause.expires_after(std::chrono::milliseconds(10));
            co_await pause.async_wait(ec_token(ec));
            continue;
        }
        // Each connection runs on a strand of its own: two threads serve the runtime, and a
        // stream's time-out handler must never run beside the session using that stream.
        tcp::socket socket(asio::make_strand(io));
        ec = co_await accept_one(acceptor, socket);
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec == asio::error::would_block || ec == asio::error::try_again ||
                ec == asio::error::interrupted || ec == asio::error::connection_aborted)
                continue;
            // A failed accept (out of descriptors, a connection reset while queued) never ends
            // serving; wait a moment so that a persistent failure does not spin.
            pause.expires_after(std::chrono::milliseconds(20));
            co_await pause.async_wait(ec_token(ec));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        cx->live.fetch_add(1);
        auto own = socket.get_executor();
        asio::co_spawn(own, session(std::move(socket), cx), asio::detached);
    }
}

void name_this_thread(const char* name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

}  // namespace

// ---- control ----

struct WebServer::Control {
    std::mutex mutex;
    std::condition_variable changed;
    enum class Phase { starting, bound, failed, ended } phase = Phase::starting;
    std::uint16_t port = 0;
    asio::io_context* io = nullptr;  // set while the runtime runs
    bool stop_requested = false;
    std::thread thread;

    ~Control() {
        // Dropped without stop(): the server keeps running for the rest of the process.
        if (thread.joinable()) thread.detach();
    }

    void set_phase(Phase p, std::uint16_t bound_port = 0) {
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::starting || p == Phase::ended) phase = p;
            if (bound_port) port = bound_port;
        }
        changed.notify_all();
    }
};

namespace {

// Binds, reports "running", serves on two worker threads until stopped or failed.
void run_web_server(std::shared_ptr<ServerState> st, StatusHandle status, std::uint16_t port,
                    const WebServerOptions& options, WebServer::Control& ctl) {
    using Phase = WebServer::Control::Phase;
    asio::io_context io(2);
    tcp::acceptor acceptor(io);
    beast::error_code ec;
    auto address = asio::ip::make_address(options.address, ec);
    if (!ec) {
        tcp::endpoint endpoint(address, port);
        acceptor.open(endpoint.protocol(), ec);
#if defined(__linux__)
        if (!ec && ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
            ec.assign(errno, boost::system::system_category());
#endif
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) acceptor.non_blocking(true, ec);
    }
    if (ec) {
        set_server_status(*status,
                          "Cannot bind port " + std::to_string(port) + ": " + ec.message());
        ctl.set_phase(Phase::failed);
        return;
    }
    set_server_status(*status, "running");

    // Product lists are read on a thread of their own; declared after the runtime, so that it
    // ends (dropping the requests still waiting) before the runtime goes.
    ProductReader products(st->db_path);
    auto cx = std::make_shared<ServerContext>();
    cx->st = std::move(st);
    cx->options = options;
    cx->products = &products;

    auto on_end = [&](std::exception_ptr e) {
        if (!e) return;
        std::string what = "unknown failure";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
        set_server_status(*status, "Server error: " + what);
        io.stop();
    };
    asio::co_spawn(asio::make_strand(io), accept_loop(acceptor, io.get_executor(), std::move(cx)),
                   on_end);

    {
        std::lock_guard lock(ctl.mutex);
        if (ctl.stop_requested) return;
        ctl.io = &io;
    }
    ctl.set_phase(Phase::bound, acceptor.local_endpoint().port());

    auto work = [&io] {
        for (;;) {
            try {
                io.run();
                return;
            } catch (...) {
                // A failing request never ends serving.
            }
        }
    };
    std::thread second(work);
    work();
    second.join();
    std::lock_guard lock(ctl.mutex);
    ctl.io = nullptr;
}

void web_server_thread(StatusHandle status, std::shared_ptr<ServerState> st, std::uint16_t port,
                       WebServerOptions options, std::shared_ptr<WebServer::Control> ctl) {
    name_this_thread("web-server");
    try {
        run_web_server(std::move(st), status, port, options, *ctl);
    } catch (const std::exception& e) {
        set_server_status(*status, std::string("Runtime error: ") + e.what());
        ctl->set_phase(WebServer::Control::Phase::failed);
    }
    ctl->set_phase(WebServer::Control::Phase::ended);
}

}  // namespace

std::string starting_status(std::uint16_t port) {
    return "Starting on port " + std::to_string(port) + "\u2026";
}

void set_server_status(SharedValue<std::string>& status, std::string text) {
    status.replace(std::move(text));
}

std::string read_server_status(const SharedValue<std::string>& status) {
    return status.read().value_or(std::string());
}

ServerShared make_server_shared(std::filesystem::path db_path, std::uint16_t port) {
    ServerShared s;
    s.display = make_display_handle();
    s.work_token = std::make_shared<SharedValue<std::string>>(new_access_token());
    auto [tx, rx] = make_remote_channel();
    s.remote_rx = std::move(rx);
    s.state = std::make_shared<ServerState>();
    s.state->db_path = std::move(db_path);
    s.state->display = s.display;
    s.state->work_token = s.work_token;
    s.state->remote_tx = std::make_shared<RemoteTx>();
    s.state->remote_tx->sender = std::move(tx);
    s.status = std::make_shared<SharedValue<std::string>>(starting_status(port));
    return s;
}

WebServer start_web_server(StatusHandle status, std::shared_ptr<ServerState> state,
                           std::uint16_t port, WebServerOptions options) {
    WebServer server;
    server.control_ = std::make_shared<WebServer::Control>();
    auto ctl = server.control_;
    try {
        ctl->thread =
            std::thread(web_server_thread, status, std::move(state), port, std::move(options), ctl);
    } catch (const std::system_error& e) {
        set_server_status(*status, std::string("Thread error: ") + e.what());
        ctl->set_phase(WebServer::Control::Phase::failed);
    }
    return server;
}

std::uint16_t WebServer::wait_bound(std::chrono::milliseconds timeout) const {
    if (!control_) return 0;
    std::unique_lock lock(control_->mutex);
    control_->changed.wait_for(lock, timeout,
                               [&] { return control_->phase != Control::Phase::starting; });
    return control_->phase == Control::Phase::bound ? control_->port : 0;
}

void WebServer::stop() {
    if (!control_) return;
    {
        std::lock_guard lock(control_->mutex);
        control_->stop_requested = true;
        if (control_->io) control_->io->stop();
    }
    if (control_->thread.joinable()) control_->thread.join();
}

}  // namespace kestrova::server
