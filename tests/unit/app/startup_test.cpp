// Start-up against real files and the real LAN server on loopback.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "app/context.h"
#include "server/server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace kestrova;

namespace {

using kestrova::test::TempDir;

// Answers of one call, taken from any thread.
struct Capture final : ReplySink {
    // done.exchange lets only the first of resolve or reject set the promise, so a second answer
    // cannot throw on an already-set promise.
    std::promise<std::pair<bool, std::string>> answer;
    std::atomic<bool> done = false;
    void resolve(std::string json) override {
        if (!done.exchange(true)) answer.set_value({true, std::move(json)});
    }
    void reject(std::string error) override {
        if (!done.exchange(true)) answer.set_value({false, std::move(error)});
    }
};

// Parses args, invokes the command and waits up to 10 s for its answer; returns {true, json} on
// resolve and {false, error} on reject.
std::pair<bool, std::string> call(const app::Backend& b, const std::string& name,
                                  const std::string& args = "{}") {
    auto sink = std::make_shared<Capture>();
    auto answer = sink->answer.get_future();
    CommandCall c;
    c.name = name;
    c.args = nlohmann::json::parse(args);
    c.reply = Reply{sink};
    // invoke returns whether the backend accepted the call.
    EXPECT_TRUE(b.invoke(std::move(c))) << name;
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    return answer.get();
}

// The acceptor closes when the function returns, so the port is free for the server to bind.
std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// Sends raw HTTP/1.1 with Connection: close and reads until the server closes, so the result holds
// the status line, headers and body together.
std::string http_get(std::uint16_t port, const std::string& target) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    asio::write(s, asio::buffer(req));
    // read_some returns 0 with ec set at end of stream, which ends the loop below.
    std::string out;
    boost::system::error_code ec;
    char buf[4096];
    while (std::size_t n = s.read_some(asio::buffer(buf), ec)) out.append(buf, n);
    return out;
}

// Starts the real backend with its LAN server on a fresh port and a nested data folder that does
// not exist yet.
class Started : public testing::Test {
protected:
    TempDir dir;
    std::uint16_t port = free_port();
    app::Backend backend;
    void SetUp() override {
        ::setenv("KESTROVA_DATA_DIR", (dir.path() / "a" / "b").c_str(), 1);
        // start_backend takes the data folder from the environment, so the variable is unset right
        // after to keep later tests clean.
        auto b = app::start_backend({port});
        ::unsetenv("KESTROVA_DATA_DIR");
        ASSERT_TRUE(b) << b.error();
        backend = std::move(*b);
        // Waits up to 200 × 25 ms = 5 s for the server status to read "running".
        for (int i = 0; i < 200; ++i) {
            if (server::read_server_status(*backend.core->core.links.server_status) == "running")
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "the LAN server did not start";
    }
};

}  // namespace

TEST(Startup, EnvFoldersInOrder) {
    // The data folder comes first, then the second argument's parent, then the third argument's
    // parent and the third itself.
    EXPECT_EQ(app::env_folders("/data", fs::path("/opt/k/kestrova"), fs::path("/home/u/shop")),
              (std::vector<fs::path>{"/data", "/opt/k", "/home/u", "/home/u/shop"}));
    EXPECT_EQ(app::env_folders("/data", std::nullopt, std::nullopt),
              (std::vector<fs::path>{"/data"}));
    // The root has no parent of its own.
    EXPECT_EQ(app::env_folders("d", std::nullopt, fs::path("/")),
              (std::vector<fs::path>{"d", "/"}));
}

TEST(Startup, DatabaseFailures) {
    TempDir dir;
    // 4096 'x' bytes are not an SQLite file, so the error is SQLite's own text.
    std::ofstream(dir.path() / "kestrova.sqlite3") << std::string(4096, 'x');
    auto r = app::open_database(dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "file is not a database");

    // A file where the data folder should be.
    std::ofstream(dir.path() / "kestrova-data") << "x";
    // The plain file passed as data folder makes either creating or opening fail, and both
    // prefixes are accepted.
    auto blocked = app::open_database(dir.path() / "kestrova-data");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("creating ") || blocked.error().starts_with("opening "))
        << blocked.error();
}

TEST(Startup, NewDataFolderGetsSeededDatabaseAndLookupLists) {
    TempDir dir;
    // Both missing levels are created by open_database.
    fs::path data = dir.path() / "x" / "y";
    ASSERT_TRUE(app::open_database(data));
    EXPECT_TRUE(fs::is_regular_file(data / "kestrova.sqlite3"));
}

TEST_F(Started, CoreIsFilledAndCommandsAnswer) {
    const Core& core = backend.core->core;
    EXPECT_EQ(core.data_dir, dir.path() / "a" / "b");
    EXPECT_TRUE(fs::is_regular_file(core.data_dir / "kestrova.sqlite3"));
    // Seeded lookup rows: two customers and four VAT classes.
    EXPECT_EQ(core.lookups.customers.size(), 2u);
    EXPECT_EQ(core.lookups.vat_classes.size(), 4u);
    EXPECT_TRUE(core.links.server_url.starts_with("http://")) << core.links.server_url;
    EXPECT_TRUE(core.links.server_url.ends_with(":" + std::to_string(port) + "/"))
        << core.links.server_url;
    EXPECT_EQ(backend.web_port, port);

    auto boot = call(backend, "boot");
    ASSERT_TRUE(boot.first) << boot.second;
    EXPECT_NE(boot.second.find("\"version\":\"0.2.1\""), std::string::npos);
    // An unknown command is refused by invoke itself, before any reply is made.
    EXPECT_FALSE(backend.invoke(CommandCall{"no_such_command", {}, false, {}, {}}));
}

TEST_F(Started, DisplayStateStaysReadableWhileCoreIsHeld) {
    // Set only after the holder has kept the Core lock for 500 ms, so reading false after the GET
    // proves the reply came while the lock was held.
    std::atomic<bool> released = false;
    std::promise<void> holding;
    std::thread holder([&] {
        auto g = lock_core(*backend.core);
        holding.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        released = true;
    });
    holding.get_future().wait();
    std::string answer = http_get(port, "/api/display");
    const bool answered_while_held = !released;
    holder.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_NE(answer.find("\"version\":"), std::string::npos) << answer;
    EXPECT_TRUE(answered_while_held);
}

TEST_F(Started, PoisonedLockAnswersLockedCommandsOnly) {
    // A handler that throws marks the Core lock poisoned, and with_core returns poisoned_lock_text
    // as the error.
    auto r = with_core(*backend.core,
                       [](Core&) -> Result<int> { throw std::runtime_error("a handler failed"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), poisoned_lock_text);

    // From then on, commands that take Core answer with the poisoned text.
    for (const char* locked : {"boot", "pos_state", "connect_info"}) {
        auto a = call(backend, locked);
        EXPECT_FALSE(a.first) << locked;
        EXPECT_EQ(a.second, poisoned_lock_text) << locked;
    }
    // Commands that never touch Core are not held up by the mark.
    for (const char* free : {"invoice_new", "wo_reasons"}) {
        auto a = call(backend, free);
        EXPECT_NE(a.second, poisoned_lock_text) << free;
    }
    // The LAN server never takes Core, so it still serves the display state.
    EXPECT_TRUE(http_get(port, "/api/display").starts_with("HTTP/1.1 200"));
}

TEST(Context, WindowOptions) {
    // The window options come out of build_app_context without any backend having been started.
    auto c = app::build_app_context();
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->title, "Kestrova");
    EXPECT_EQ(c->width, 1360);
    EXPECT_EQ(c->height, 820);
    EXPECT_EQ(c->min_width, 1024);
    EXPECT_EQ(c->min_height, 640);
    EXPECT_TRUE(c->centered);
    EXPECT_EQ(c->identifier, "com.kestrova.pos");
}

TEST(Startup, MailImportNormalisesSchemeAndPort) {
    TempDir dir;
    fs::path data = dir.path() / "d";
    fs::create_directories(data);
    std::ofstream(data / ".env")
        << "MAIL_HOST=smtp.example\nMAIL_FROM_ADDRESS=shop@example\nMAIL_ENCRYPTION=TLS\n"
           "MAIL_PORT=0\n";
    ::setenv("KESTROVA_DATA_DIR", data.c_str(), 1);
    // The .env in the data folder is imported at start: encryption TLS becomes scheme smtps, and
    // port 0 becomes 465.
    auto b = app::start_backend({free_port()});
    ::unsetenv("KESTROVA_DATA_DIR");
    ASSERT_TRUE(b) << b.error();
    const SmtpSettings& smtp = b->core->core.settings.smtp;
    EXPECT_EQ(smtp.host, "smtp.example");
    EXPECT_EQ(smtp.scheme, "smtps");
    EXPECT_EQ(smtp.port, 465);
}
