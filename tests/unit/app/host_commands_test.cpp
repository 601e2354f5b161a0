// kestrova-e2e-host as a process: a nested new data folder, the bridge file, and an answer over
// POST /invoke for every command of the dispatcher's table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/dispatcher.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;

extern char** environ;

namespace {

// Starts the host in its own temporary folder and keeps the port and token from its bridge file;
// invoke needs both.
struct RunningHost {
    kestrova::test::TempDir tmp;
    fs::path root = tmp.path();
    pid_t pid = -1;
    int port = 0;
    std::string token;

    RunningHost() {
        const fs::path bridge = root / "bridge.json";
        // Two folder levels that do not exist yet, so the host must create nested folders.
        std::string data = "KESTROVA_DATA_DIR=" + (root / "a" / "b").string();
        std::string opened = "KESTROVA_OPENER_LOG=" + (root / "opened.txt").string();
        std::vector<std::string> env{data, opened, "PATH=/usr/bin:/bin", "HOME=" + root.string()};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        asio::io_context io;
        // Binding port 0 and closing the acceptor yields a free port to pass as --web-port.
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
        std::string web_port = std::to_string(probe.local_endpoint().port());
        probe.close();
        std::string program = KESTROVA_E2E_HOST, flag = "--bridge-file", path = bridge.string(),
                    wflag = "--web-port";
        char* argv[] = {program.data(), flag.data(),     path.data(),
                        wflag.data(),   web_port.data(), nullptr};
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) pid = -1;
        // Waits up to 600 × 25 ms = 15 s for the bridge file; a failed spawn (pid -1) ends the
        // wait at once.
        for (int i = 0; i < 600 && pid > 0 && !fs::exists(bridge); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Without a bridge file, port stays 0, which the test asserts before any invoke.
        if (!fs::exists(bridge)) return;
        auto j = nlohmann::json::parse(std::ifstream(bridge));
        port = j["port"].get<int>();
        token = j["token"].get<std::string>();
    }
    ~RunningHost() {
        // Only a host that was spawned is stopped; waitpid reaps it after SIGTERM.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int st;
            ::waitpid(pid, &st, 0);
        }
    }

    // Each call opens a fresh connection and sends one POST /invoke with the token in
    // X-Bridge-Token; it returns the HTTP status and the raw body.
    std::pair<int, std::string> invoke(const std::string& body) {
        asio::io_context io;
        asio::ip::tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        http::request<http::string_body> req{http::verb::post, "/invoke", 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        req.set(http::field::content_type, "application/json");
        req.set("X-Bridge-Token", token);
        req.body() = body;
        // Sets Content-Length from the body.
        req.prepare_payload();
        http::write(s, req);
        boost::beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(s, buf, res);
        return {res.result_int(), res.body()};
    }
};

}  // namespace

TEST(E2eHost, AnswersEveryCommand) {
    RunningHost host;
    ASSERT_GT(host.port, 0) << "the host did not write its bridge file";
    struct stat st {};
    ASSERT_EQ(::stat((host.root / "bridge.json").c_str(), &st), 0);
    // The bridge file holds the token, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::is_regular_file(host.root / "a" / "b" / "kestrova.sqlite3"));

    std::size_t count = 0;
    // Every name in the dispatcher's table is sent with empty args; an error reply still passes as
    // long as the command was found and the error is a string.
    for (const auto& info : kestrova::command_infos()) {
        // These two reach the maker's web service; their own tests use a stand-in.
        if (info.name == "update_check" || info.name == "banner_html") continue;
        const std::string name(info.name);
        auto [status, body] = host.invoke(R"({"cmd":")" + name + R"(","args":{}})");
        EXPECT_EQ(status, 200) << name;
        auto answer = nlohmann::json::parse(body, nullptr, false);
        ASSERT_TRUE(answer.is_object() && answer.contains("ok")) << name << ": " << body;
        if (!answer["ok"].get<bool>()) {
            EXPECT_NE(answer["error"], "Command " + name + " not found") << name;
            EXPECT_TRUE(answer["error"].is_string()) << name;
        }
        ++count;
    }
    // At least 89 commands must have been answered, so a shrunken table fails the test.
    EXPECT_GE(count, 89u);
    // An unknown name gives exactly this body, the not-found text the loop above checks against.
    EXPECT_EQ(host.invoke(R"({"cmd":"no_such_command","args":{}})").second,
              R"({"ok":false,"error":"Command no_such_command not found"})");
}
