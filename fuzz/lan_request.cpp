// LAN requests: the input is everything a device on the shop's network sends on one connection
// to the real LAN server, started once on loopback over a seeded database. The answer, when one
// comes, must be HTTP; commands that get through are taken off the channel as the till would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/schema.h"
#include "server/server.h"

using namespace kestrova;

namespace {

// The token the corpus's work requests carry.
constexpr std::string_view token = "0123456789abcdef0123456789abcdef";

[[noreturn]] void finding(const char* what, std::string_view text = {}) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

struct Running {
    server::RemoteReceiver commands;
    server::WebServer web;
    std::uint16_t port = 0;
};

Running& running() {
    static Running* r = [] {
        auto* out = new Running;
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kestrova-fuzz-lan-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        static const std::filesystem::path made = dir;
        std::atexit([] { std::filesystem::remove_all(made); });
        const auto db_path = dir / "kestrova.sqlite3";
        {
            auto conn = db::open(db_path);
            if (!conn || !db::setup_database(*conn)) finding("cannot seed the database");
        }
        auto shared = server::make_server_shared(db_path, 0);
        shared.work_token->replace(std::string(token));
        out->commands = std::move(shared.remote_rx);
        server::WebServerOptions options;
        options.address = "127.0.0.1";
        // The client half-closes after its input, so no wait here is ever needed in full.
        options.header_timeout = std::chrono::milliseconds(2000);
        options.body_timeout = std::chrono::milliseconds(2000);
        options.idle_timeout = std::chrono::milliseconds(2000);
        options.send_timeout = std::chrono::milliseconds(2000);
        out->web = server::start_web_server(shared.status, std::move(shared.state), 0, options);
        out->port = out->web.wait_bound();
        if (out->port == 0) finding("the LAN server did not start");
        return out;
    }();
    return *r;
}

// A connected socket to the server. Every exchange leaves a closed connection waiting out its
// time on loopback, and on a busy machine the local ports for new ones can run out for a while;
// libFuzzer's own timer signal can also interrupt a connect that waits. Neither is the server's
// doing, so both are tried again on a fresh socket. A refused connection is the server's fault.
int connect_to(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0;; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) finding("socket", std::strerror(errno));
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        const int error = errno;
        ::close(fd);
        if ((error != EADDRNOTAVAIL && error != EAGAIN && error != EINTR) || attempt == 600)
            finding("connect", std::strerror(error));
        ::usleep(100'000);
    }
}

std::string exchange(std::uint16_t port, std::string_view request) {
    const int fd = connect_to(port);
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Running& r = running();
    const std::string answer =
        exchange(r.port, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!answer.empty() && !answer.starts_with("HTTP/")) finding("answer is not HTTP", answer);
    while (r.commands.try_receive()) {
    }
    return 0;
}
