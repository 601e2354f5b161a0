// kestrova-e2e-host started on a data folder whose settings name the fixture's shop
// certificate: the window-title thread loads it and GET /title shows its key entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/schema.h"
#include "db/settings_store.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Sends GET /title with the bridge token on a fresh connection and returns the body, which is the
// current window title.
std::string get_title(int port, const std::string& token) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::empty_body> req{http::verb::get, "/title", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set("X-Bridge-Token", token);
    http::write(s, req);
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    return res.body();
}

TEST(E2eHostTitle, ShowsTheCertificatesKeyEntry) {
    kestrova::test::TempDir root;
    const fs::path data = root / "data";
    const std::string key_file = (root / "secret.key").string();
    fs::create_directories(data);
    // Set in this process too, so save_settings below uses the same key file that the host is
    // given later.
    setenv("KESTROVA_SECRET_KEY_FILE", key_file.c_str(), 1);
    {
        // The scope closes this connection before the host opens the same database file.
        auto c = kestrova::db::open(data / "kestrova.sqlite3");
        ASSERT_TRUE(c) << c.error();
        ASSERT_TRUE(kestrova::db::setup_database(*c));
        kestrova::Settings s;
        // A fixture certificate and its password, saved so the host finds them in settings at
        // start.
        s.fiscal.cert_path = std::string(KESTROVA_FISCAL_CERTS) + "/shop.p12";
        s.fiscal.cert_password = "secret";
        auto saved = kestrova::db::save_settings(*c, s);
        ASSERT_TRUE(saved) << saved.error();
    }

    const fs::path bridge = root / "bridge.json";
    // TMPDIR points into root so any temporary files the host makes stay inside the test folder.
    std::vector<std::string> env{
        "KESTROVA_DATA_DIR=" + data.string(), "KESTROVA_SECRET_KEY_FILE=" + key_file,
        "TMPDIR=" + root.path().string(), "PATH=/usr/bin:/bin", "HOME=" + root.path().string()};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KESTROVA_E2E_HOST, flag = "--bridge-file", path = bridge.string();
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
    // Waits up to 600 × 25 ms = 15 s for the bridge file.
    for (int i = 0; i < 600 && !fs::exists(bridge); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::string title;
    if (fs::exists(bridge)) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(50));  // the file is written whole, then renamed
        auto j = nlohmann::json::parse(std::ifstream(bridge));
        const int port = j["port"].get<int>();
        const std::string token = j["token"].get<std::string>();
        // The title thread runs once the shell is up; wait for its change.
        for (int i = 0; i < 200; ++i) {
            // Polls up to 200 × 25 ms = 5 s until the title differs from the plain "Kestrova".
            title = get_title(port, token);
            if (title != "Kestrova") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ::kill(pid, SIGTERM);
    int st;
    ::waitpid(pid, &st, 0);
    // The key entry's name, then premise and device in parentheses, the form main_window_title
    // builds.
    EXPECT_EQ(title, "Kestrova - shop key (PP1-BLAG1)");
    // Cleared so later tests in this program do not inherit the key file.
    unsetenv("KESTROVA_SECRET_KEY_FILE");
}

}  // namespace
