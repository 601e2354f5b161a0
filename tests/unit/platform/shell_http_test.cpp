// The loopback bridge of the test host, driven over real sockets with a stand-in backend.
#include "platform/shell_http.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace kestrova;

namespace {

// One parsed response; a header name seen twice keeps its last value.
struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

Answer call(int port, http::verb method, const std::string& target,
            std::map<std::string, std::string> headers, const std::string& body = "") {
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::string_body> req{method, target, 11};
    if (!headers.contains("Host")) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    Answer a;
    a.status = res.result_int();
    for (auto& f : res) a.headers[std::string(f.name_string())] = std::string(f.value());
    a.body = res.body();
    return a;
}

// A backend with three commands: "echo" answers its arguments, "later" emits an event and then
// answers from another thread, "refuse" fails; every other name is unknown.
struct Host {
    // tmp is declared before dir, so the directory exists when dir is initialised from it.
    kestrova::test::TempDir tmp;
    fs::path dir = tmp.path();
    fs::path bridge;
    // Holds the shell's exit code; valid only after start.
    std::future<int> exit;
    int port = 0;
    std::string token;
    ShellHandle app;

    Host() { bridge = dir / "bridge.json"; }
    // A started shell is asked to exit and given up to 10 s, so a failed assertion does not leave
    // it serving.
    ~Host() {
        if (exit.valid()) {
            app.request_exit(0);
            exit.wait_for(std::chrono::seconds(10));
        }
    }
    void start() {
        std::promise<ShellHandle> ready;
        auto handle = ready.get_future();
        // ready lives on start's stack; start blocks on handle.get() before returning, so the
        // reference outlives its use in the callback.
        exit = std::async(std::launch::async, [this, &ready] {
            return platform::run_http_shell(
                {bridge, "Kestrova"}, [&ready](ShellHandle h) { ready.set_value(h); },
                [](CommandCall c) {
                    if (c.name == "echo") {
                        c.reply.resolve(c.args.dump());
                    } else if (c.name == "later") {
                        // The copied call emits toast and then resolves 42 from another thread,
                        // after the command callback has returned.
                        std::thread([c] {
                            c.app.emit("toast", R"({"ok":true,"msg":"first"})");
                            c.reply.resolve("42");
                        }).detach();
                    } else if (c.name == "refuse") {
                        c.reply.reject("Nope – refused");
                    } else {
                        // False reports the name as unknown.
                        return false;
                    }
                    return true;
                });
        });
        app = handle.get();
        // Waits up to 500 × 10 ms = 5 s for the bridge file, which carries the port and the token
        // as JSON.
        for (int i = 0; i < 500 && !fs::exists(bridge); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(bridge);
        auto j = nlohmann::json::parse(in);
        port = j["port"].get<int>();
        token = j["token"].get<std::string>();
    }
    Answer invoke(const std::string& body, std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> h{{"X-Bridge-Token", token},
                                             {"Content-Type", "application/json"}};
        // Entries in extra overwrite the default token and content type, or add headers such as
        // Host and Origin.
        for (auto& [k, v] : extra) h[k] = v;
        return call(port, http::verb::post, "/invoke", h, body);
    }
};

}  // namespace

TEST(ShellHttp, BridgeFileAndCommands) {
    Host host;
    host.start();
    struct stat st {};
    ASSERT_EQ(::stat(host.bridge.c_str(), &st), 0);
    // The bridge file is readable and writable by its owner only, and the token is 64 lowercase
    // hex characters.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::regex_match(host.token, std::regex("[0-9a-f]{64}")));
    EXPECT_GT(host.port, 0);

    auto a = host.invoke(R"({"cmd":"echo","args":{"x":1}})");
    EXPECT_EQ(a.status, 200);
    // Replies wrap the result as ok true, or the reason as ok false with error.
    EXPECT_EQ(a.body, R"({"ok":true,"result":{"x":1}})");
    EXPECT_EQ(host.invoke(R"({"cmd":"refuse","args":{}})").body,
              R"({"ok":false,"error":"Nope – refused"})");
    EXPECT_EQ(host.invoke(R"({"cmd":"nope"})").body,
              R"({"ok":false,"error":"Command nope not found"})");
    // A call without cmd and text that is not JSON get 400; a non-JSON content type gets 415.
    EXPECT_EQ(host.invoke(R"({"args":{}})").status, 400);
    EXPECT_EQ(host.invoke("not json").status, 400);
    EXPECT_EQ(host.invoke(R"({"cmd":"echo"})", {{"Content-Type", "text/plain"}}).status, 415);
}

TEST(ShellHttp, TokenHostAndOrigin) {
    Host host;
    host.start();
    const std::string body = R"({"cmd":"echo","args":{}})";
    std::string wrong = host.token;
    // Swapping the first character between a and b always changes it, giving a token of the right
    // length that differs.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(host.invoke(body, {{"X-Bridge-Token", wrong}}).status, 401);
    EXPECT_EQ(host.invoke(body, {{"X-Bridge-Token", ""}}).status, 401);
    EXPECT_EQ(host.invoke(body, {{"X-Bridge-Token", host.token + "0"}}).status, 401);
    // No token header at all is also refused, and /title and /events need the token as well.
    EXPECT_EQ(
        call(host.port, http::verb::post, "/invoke", {{"Content-Type", "application/json"}}, body)
            .status,
        401);
    EXPECT_EQ(call(host.port, http::verb::get, "/title", {}).status, 401);
    EXPECT_EQ(call(host.port, http::verb::get, "/events", {}).status, 401);

    const std::string own = "127.0.0.1:" + std::to_string(host.port);
    // localhost, though loopback, and a foreign host name get 403, as do a foreign or null Origin;
    // an Origin equal to the bridge's own address is accepted.
    EXPECT_EQ(host.invoke(body, {{"Host", "localhost:" + std::to_string(host.port)}}).status, 403);
    EXPECT_EQ(host.invoke(body, {{"Host", "evil.example"}}).status, 403);
    EXPECT_EQ(host.invoke(body, {{"Origin", "http://evil.example"}}).status, 403);
    EXPECT_EQ(host.invoke(body, {{"Origin", "null"}}).status, 403);
    EXPECT_EQ(host.invoke(body, {{"Origin", "http://" + own}}).status, 200);
    // The Host check also guards the page, which otherwise needs no token.
    EXPECT_EQ(call(host.port, http::verb::get, "/", {{"Host", "evil.example"}}).status, 403);

    auto pre = call(host.port, http::verb::options, "/invoke",
                    {{"Origin", "http://" + own}, {"Access-Control-Request-Method", "POST"}});
    // The CORS preflight is refused and neither answer carries any Access-Control header, so a
    // page from another origin gets no permission from the browser.
    EXPECT_EQ(pre.status, 403);
    for (const auto& a : {pre, host.invoke(body)})
        for (const auto& [k, v] : a.headers) EXPECT_FALSE(k.starts_with("Access-Control")) << k;
}

TEST(ShellHttp, PageTitleAndEvents) {
    Host host;
    host.start();
    auto page = call(host.port, http::verb::get, "/", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
    // The served index gains the bridge script tag, placed ahead of icons.js.
    EXPECT_NE(page.body.find("<script src=\"/kestrova-bridge.js\"></script>"), std::string::npos);
    EXPECT_LT(page.body.find("kestrova-bridge.js"), page.body.find("icons.js"));
    EXPECT_EQ(call(host.port, http::verb::get, "/kestrova-bridge.js", {}).status, 200);
    EXPECT_EQ(call(host.port, http::verb::get, "/logo.png", {}).headers["Content-Type"],
              "image/png");
    EXPECT_EQ(call(host.port, http::verb::get, "/nothing", {}).status, 404);

    auto title = call(host.port, http::verb::get, "/title", {{"X-Bridge-Token", host.token}});
    EXPECT_EQ(title.body, "Kestrova");
    host.app.set_window_title("main", "Kestrova - Shop (PP1-BLAG1)");
    EXPECT_EQ(call(host.port, http::verb::get, "/title", {{"X-Bridge-Token", host.token}}).body,
              "Kestrova - Shop (PP1-BLAG1)");

    // An event stream, then a command that emits before it answers.
    asio::io_context io;
    // A raw socket keeps the event stream open and reads it piece by piece; read_until blocks
    // until the wanted text arrives, with no timeout.
    tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(host.port)});
    std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port) +
                      "\r\nX-Bridge-Token: " + host.token + "\r\n\r\n";
    asio::write(s, asio::buffer(req));
    std::string got;
    auto read_until = [&](const std::string& what) {
        char buf[1024];
        while (got.find(what) == std::string::npos) {
            std::size_t n = s.read_some(asio::buffer(buf));
            got.append(buf, n);
        }
    };
    // The stream opens with the comment line : open, so the subscription is in place before the
    // command runs.
    read_until(": open\n\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_EQ(host.invoke(R"({"cmd":"later","args":{}})").body, R"({"ok":true,"result":42})");
    // The toast emitted while later ran arrives on the stream in server-sent event form.
    read_until("event: toast\ndata: {\"ok\":true,\"msg\":\"first\"}\n\n");
}

TEST(ShellHttp, ExitCodeAndExistingBridgeFile) {
    {
        Host host;
        host.start();
        host.app.request_exit(7);
        // The code given to request_exit becomes run_http_shell's return value.
        ASSERT_EQ(host.exit.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(host.exit.get(), 7);
    }
    Host taken;
    std::ofstream(taken.bridge) << "someone else's";
    testing::internal::CaptureStderr();
    // An existing bridge file makes the shell fail: it returns 101, reports cannot create on
    // standard error and leaves the file's content untouched.
    int code = platform::run_http_shell({taken.bridge, "Kestrova"}, {}, {});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_TRUE(err.starts_with("error while running Kestrova: cannot create ")) << err;
    std::ifstream in(taken.bridge);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "someone else's");
}
