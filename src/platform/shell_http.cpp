#include "platform/shell_http.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include "json/hex.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "platform/bridge_envelope.h"
#include "platform/call_order.h"
#include "platform/command_queue.h"
#include "platform/constant_time.h"
#include "platform/page_files.h"
#include "platform/random.h"
#include "platform/threads.h"

namespace kestrova::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Wraps the same bytes without copying, so Beast header values can be compared with standard
// strings.
std::string_view sv(beast::string_view v) {
    return {v.data(), v.size()};
}

namespace {

// 32 random bytes become 64 hex characters; if the random source fails, startup fails with its
// message.
Result<std::string> new_bridge_token() {
    std::byte bytes[32];
    if (auto r = random_bytes(bytes); !r) return fail("random source: " + r.error());
    return json::hex_text(bytes);
}

// Written beside the target and linked into place, so a reader never sees half a file and an
// existing file is never replaced.
Result<void> write_bridge_file(const std::filesystem::path& path, const std::string& text) {
    // The pid suffix keeps the temporary names of two processes apart. With O_EXCL, a leftover
    // temporary file is an error rather than something to reuse.
    std::filesystem::path tmp = path;
    tmp += ".tmp-" + std::to_string(::getpid());
    // O_NOFOLLOW refuses a link planted at the temporary name, and mode 0600 leaves the token
    // readable by this user alone.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create " + tmp.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write cut short by a signal is retried. A write of zero bytes counts as a failure, so
        // the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close and unlink can overwrite it.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("cannot write " + tmp.string() + ": " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // link fails when the target exists, unlike rename, so an existing bridge file stays as it is.
    // The temporary name is unlinked whether or not the link succeeded.
    int rc = ::link(tmp.c_str(), path.c_str());
    // Read right after link, before unlink can change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    if (rc != 0) return fail("cannot create " + path.string() + ": " + std::strerror(err));
    return ok();
}

// One open event stream.
struct Subscriber {
    // Guards frames and closed. emit appends to frames under this lock, and the stream thread
    // swaps all of them out at once.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> frames;
    bool closed = false;
};

// Shared through shared_ptr by the io thread and every connection thread. mutex_ guards title_ and
// subscribers_, and each Subscriber's own lock is only ever taken while mutex_ is held or on its
// own, never the other way round.
class HttpShell final : public ShellOps, public std::enable_shared_from_this<HttpShell> {
public:
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Set once after bind, before any connection is accepted; host_ok builds the expected Host
    // from it.
    std::uint16_t port = 0;
    std::string token;
    std::shared_ptr<CommandQueue> commands;
    InvokeHandler invoke;
    // Long enough for a busy machine to bring the earlier calls in; only a call that never
    // comes makes the next one wait it out.
    CallOrder order{std::chrono::seconds(5)};
    // Written on the io thread by request_exit and read after io.run returns.
    int exit_code = 0;

    // Builds one server-sent-event frame and queues a copy for every open stream. For example,
    // emit("saved", "") queues "event: saved\ndata: null\n\n". With no subscribers the event is
    // dropped, and events are never replayed to later streams.
    void emit(std::string_view event, std::string_view payload_json) override {
        std::string frame = "event: ";
        frame += event;
        frame += "\ndata: ";
        frame += payload_json.empty() ? std::string_view("null") : payload_json;
        frame += "\n\n";
        std::lock_guard lock(mutex_);
        for (auto& s : subscribers_) {
            {
                std::lock_guard sl(s->mutex);
                s->frames.push_back(frame);
            }
            s->wake.notify_one();
        }
    }
    void set_window_title(std::string_view label, std::string_view title) override {
        // This shell has one notional window, "main"; other labels are ignored.
        if (label != "main") return;
        std::lock_guard lock(mutex_);
        title_ = json::valid_utf8(title);
    }
    std::string window_title(std::string_view label) override {
        if (label != "main") return {};
        std::lock_guard lock(mutex_);
        return title_;
    }
    // Every stream carries every event.
    bool has_listener(std::string_view) override {
        std::lock_guard lock(mutex_);
        return !subscribers_.empty();
    }
    void request_exit(int code) override {
        // The work is posted so that the acceptor and io_context are touched only on the io
        // thread. Closing the acceptor cancels the pending accept, which ends accept_next's chain,
        // and self keeps the shell alive until the task runs.
        asio::post(io, [self = shared_from_this(), code] {
            self->exit_code = code;
            boost::system::error_code ec;
            self->acceptor.close(ec);
            self->io.stop();
        });
    }

    // Used for the configured title before serving starts. Unlike set_window_title, it does no
    // UTF-8 check.
    void set_title(std::string t) {
        std::lock_guard lock(mutex_);
        title_ = std::move(t);
    }
    // A new stream starts empty and receives only events emitted after this call.
    std::shared_ptr<Subscriber> subscribe() {
        auto s = std::make_shared<Subscriber>();
        std::lock_guard lock(mutex_);
        subscribers_.push_back(s);
        return s;
    }
    void unsubscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lock(mutex_);
        subscribers_.remove(s);
    }
    // Marks every stream closed and wakes it. The entries stay in the list until each stream
    // thread unsubscribes itself.
    void close_streams() {
        std::lock_guard lock(mutex_);
        for (auto& s : subscribers_) {
            {
                std::lock_guard sl(s->mutex);
                s->closed = true;
            }
            s->wake.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::string title_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;
};

// Holds one waiting /invoke request until the backend answers.
class HttpReply final : public ReplySink {
public:
    // Fulfilled exactly once: the atomic exchange lets the first of resolve, reject or the
    // destructor set the value, and any later call returns without touching it.
    std::promise<std::string> answer;
    void resolve(std::string json) override {
        if (answered_.exchange(true)) return;
        answer.set_value(platform::answer_envelope_ok(json));
    }
    void reject(std::string error) override {
        if (answered_.exchange(true)) return;
        answer.set_value(platform::answer_envelope_error(error));
    }
    ~HttpReply() override {
        // If the backend drops the reply without answering, the waiting /invoke thread still gets
        // an envelope instead of blocking forever.
        if (!answered_.exchange(true)) answer.set_value(std::string(platform::kNoAnswerEnvelope));
    }

private:
    std::atomic<bool> answered_{false};
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Built once, on first use. The bridge tag goes right after "<head>" (6 characters), so
// "<head><title>" becomes "<head>\n<script…></script><title>". The search is case-sensitive, so
// "<HEAD>" gets the tag prepended instead, and a missing index.html yields a page holding only the
// tag.
const std::string& bridged_index() {
    static const std::string page = [] {
        const PageFile* f = find_page_file("/index.html");
        std::string html = f ? f->bytes : std::string();
        static constexpr std::string_view tag = "<script src=\"/kestrova-bridge.js\"></script>";
        auto head = html.find("<head>");
        if (head != std::string::npos)
            html.insert(head + 6, "\n" + std::string(tag));
        else
            html.insert(0, std::string(tag) + "\n");
        return html;
    }();
    return page;
}

// Every response is marked no-store and nosniff. Keep-alive mirrors the request, and
// prepare_payload sets Content-Length from the body.
Response make_response(const Request& req, http::status status, std::string body,
                       std::string_view type) {
    Response res{status, req.version()};
    res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

Response plain(const Request& req, http::status status, std::string_view text) {
    return make_response(req, status, std::string(text), "text/plain; charset=utf-8");
}

// Serves one socket with blocking I/O on its own thread, holding the shell alive through shell_.
class Connection {
public:
    Connection(std::shared_ptr<HttpShell> shell, tcp::socket socket)
        : shell_(std::move(shell)), socket_(std::move(socket)) {}

    void run() {
        // Kept across requests, because one read may take bytes of the next pipelined request.
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            // A request over 16 KiB of headers or 32 MiB of body makes the read fail, and the
            // connection closes without a response.
            parser.header_limit(16 * 1024);
            parser.body_limit(32u << 20);
            beast::error_code ec;
            http::read(socket_, buffer, parser, ec);
            if (ec) return;
            Request req = parser.release();
            // An event stream never returns to the loop; the connection ends when the stream does.
            if (handle_stream(req)) return;
            Response res = handle(req);
            bool keep = res.keep_alive();
            http::write(socket_, res, ec);
            // The connection closes after a write error or when the response is not keep-alive.
            if (ec || !keep) return;
        }
    }

private:
    bool host_ok(const Request& req) const {
        const std::string expected = "127.0.0.1:" + std::to_string(shell_->port);
        if (sv(req[http::field::host]) != expected) return false;
        auto origin = req.find(http::field::origin);
        return origin == req.end() || sv(origin->value()) == "http://" + expected;
    }
    bool token_ok(const Request& req) const {
        auto t = req.find("X-Bridge-Token");
        // A missing header fails; a present one is compared in constant time.
        return t != req.end() && constant_time_equal(sv(t->value()), shell_->token);
    }

    // The event stream keeps the connection; true when the request was one.
    bool handle_stream(const Request& req) {
        // The whole target is compared, so "/events?x" or an unauthorised request falls through to
        // handle, which answers with the matching error status.
        if (req.target() != "/events" || req.method() != http::verb::get || !host_ok(req) ||
            !token_ok(req))
            return false;
        // Written raw, because the body is open-ended. The ": open" comment line tells the page
        // the stream is live.
        static constexpr std::string_view head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n: open\n\n";
        // Subscribed before the page reads ": open", so a refresh after that sees a listener.
        auto sub = shell_->subscribe();
        beast::error_code ec;
        asio::write(socket_, asio::buffer(head), ec);
        for (; !ec;) {
            std::deque<std::string> frames;
            {
                std::unique_lock lock(sub->mutex);
                // Waits at most 15 s. If nothing arrives, a ": ping" comment is written instead,
                // and a write error then shows that the peer has gone.
                sub->wake.wait_for(lock, std::chrono::seconds(15),
                                   [&] { return sub->closed || !sub->frames.empty(); });
                // closed is checked before frames, so frames still queued at close are dropped.
                if (sub->closed) break;
                // All queued frames are taken under the lock, and they are written outside it, so
                // a slow socket never holds up emit.
                frames.swap(sub->frames);
            }
            if (frames.empty()) frames.push_back(": ping\n\n");
            for (auto& f : frames) {
                asio::write(socket_, asio::buffer(f), ec);
                if (ec) break;
            }
            if (ec) break;
        }
        // Removed after the loop so emit stops queuing for a stream that is gone.
        shell_->unsubscribe(sub);
        return true;
    }

    Response handle(const Request& req) {
        // Checks run in a fixed order: Host and Origin first, then OPTIONS, which is always
        // refused, so no preflight is ever answered. The query and fragment are cut off before the
        // path is matched.
        if (!host_ok(req)) return plain(req, http::status::forbidden, "Forbidden");
        if (req.method() == http::verb::options)
            return plain(req, http::status::forbidden, "Forbidden");
        std::string_view target = sv(req.target());
        std::string_view path = target.substr(0, target.find_first_of("?#"));

        if (path == "/invoke" || path == "/events" || path == "/title") {
            // The method is checked before the token, so a wrong method gets 405 even without a
            // token.
            const bool right_method = path == "/invoke" ? req.method() == http::verb::post
                                                        : req.method() == http::verb::get;
            if (!right_method)
                return plain(req, http::status::method_not_allowed, "Method Not Allowed");
            if (!token_ok(req)) return plain(req, http::status::unauthorized, "Unauthorized");
            if (path == "/title") return plain(req, http::status::ok, shell_->window_title("main"));
            // Reached only for an authorised GET whose target was not exactly "/events", for
            // example with a query.
            if (path == "/events") return plain(req, http::status::bad_request, "Bad Request");
            return invoke(req);
        }

        // Static page files are served only for GET.
        if (req.method() != http::verb::get)
            return plain(req, http::status::method_not_allowed, "Method Not Allowed");
        if (path == "/" || path == "/index.html")
            return make_response(req, http::status::ok, bridged_index(), mime_for(".html"));
        if (path == "/kestrova-bridge.js") {
            const PageFile* f = find_bridge_script("bridge-http.js");
            // If the bridge script is missing, the request falls through to 404.
            if (f) return make_response(req, http::status::ok, f->bytes, f->mime);
        } else if (const PageFile* f = find_page_file(path)) {
            return make_response(req, http::status::ok, f->bytes, f->mime);
        }
        return plain(req, http::status::not_found, "Not Found");
    }

    Response invoke(const Request& req) {
        // Numbered calls go in the page's order; a refused one still takes its turn, so the
        // page's next call is not held waiting for it.
        const auto ticket = parse_call_ticket(sv(req["X-Bridge-Call"]));
        // With a ticket, order.pass runs post in the page's turn; without one, post runs directly.
        auto in_turn = [&](const std::function<void()>& post) {
            if (ticket)
                shell_->order.pass(*ticket, post);
            else
                post();
        };
        std::string_view type = sv(req[http::field::content_type]);
        // Only the part before ';' is compared, so "application/json; charset=utf-8" is accepted.
        // The comparison is case-sensitive.
        if (type.substr(0, type.find(';')) != "application/json") {
            in_turn([] {});
            return plain(req, http::status::unsupported_media_type, "Unsupported Media Type");
        }
        auto envelope = parse_bridge_envelope(req.body());
        if (!envelope) {
            in_turn([] {});
            return plain(req, http::status::bad_request, "Bad Request");
        }
        CommandCall call;
        call.name = std::move(envelope->name);
        call.args = std::move(envelope->args);
        call.raw_payload = envelope->raw_payload;
        auto sink = std::make_shared<HttpReply>();
        // The future is taken before the sink moves into the Reply, because after that only the
        // backend holds the promise.
        auto answer = sink->answer.get_future();
        call.reply = Reply{std::move(sink)};
        call.app = ShellHandle{shell_};
        in_turn([&] { shell_->commands->post_call(shell_->invoke, std::move(call)); });
        // Blocks this connection's thread until the reply resolves, rejects or is destroyed.
        return make_response(req, http::status::ok, answer.get(), "application/json");
    }

    std::shared_ptr<HttpShell> shell_;
    tcp::socket socket_;
};

// Re-arms after every accept, failed ones included, until the acceptor is closed. The socket moves
// into a shared_ptr so the copyable thread body can carry it.
void accept_next(const std::shared_ptr<HttpShell>& shell) {
    shell->acceptor.async_accept([shell](boost::system::error_code ec, tcp::socket socket) {
        // A cancelled accept or a closed acceptor ends the chain, so io.run can return once
        // nothing else is pending.
        if (ec == asio::error::operation_aborted || !shell->acceptor.is_open()) return;
        if (!ec) {
            auto s = std::make_shared<tcp::socket>(std::move(socket));
            // A connection whose thread cannot start is dropped; the client sees it closed.
            (void)spawn_detached("bridge-conn", default_stack, [shell, s] {
                try {
                    Connection(shell, std::move(*s)).run();
                } catch (...) {
                    // A broken connection ends only itself.
                }
            });
        }
        accept_next(shell);
    });
}

}  // namespace

// Any failure before serving prints one line to stderr and returns 101.
int run_http_shell(const HttpShellConfig& config, SetupHook setup, InvokeHandler invoke) {
    auto shell = std::make_shared<HttpShell>();
    auto fail_start = [](const std::string& why) {
        std::fprintf(stderr, "error while running Kestrova: %s\n", why.c_str());
        return 101;
    };
    auto token = new_bridge_token();
    if (!token) return fail_start(token.error());
    shell->token = *token;
    auto commands = CommandQueue::start();
    if (!commands) return fail_start(commands.error());
    shell->commands = *commands;
    shell->invoke = std::move(invoke);
    shell->set_title(config.title);

    boost::system::error_code ec;
    // Port 0 lets the kernel choose a free port, which is read back after listen.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    shell->acceptor.open(endpoint.protocol(), ec);
    if (!ec) shell->acceptor.bind(endpoint, ec);
    if (!ec) shell->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail_start("cannot listen on 127.0.0.1: " + ec.message());
    shell->port = shell->acceptor.local_endpoint().port();

    int start_code = 0;
    // Runs on the io thread once run starts. The bridge file is written only after setup, so a
    // client that finds the file meets a backend already set up. start_code is captured by
    // reference and read after io.run returns.
    asio::post(shell->io, [&] {
        if (setup) setup(ShellHandle{shell});
        json::JsonOut o;
        o.begin_object();
        o.key("port");
        o.value(static_cast<std::int64_t>(shell->port));
        o.key("token");
        o.value(shell->token);
        o.end_object();
        // The file holds, for example, {"port":40123,"token":"…"}. If it cannot be written, the
        // loop stops and 101 is returned.
        if (auto w = write_bridge_file(config.bridge_file, o.out); !w) {
            start_code = fail_start(w.error());
            shell->io.stop();
        }
    });
    accept_next(shell);
    shell->io.run();
    // Let the cancelled accept run, so no handler keeps the shell alive after the loop.
    shell->acceptor.close(ec);
    shell->io.restart();
    shell->io.poll();
    // Wakes stream threads blocked in wait_for so that they leave at once instead of after up to
    // 15 s.
    shell->close_streams();
    // A startup failure code takes precedence over the code given to request_exit.
    return start_code != 0 ? start_code : shell->exit_code;
}

}  // namespace kestrova::platform
