/*
 * Helpers for tests that talk to a local HTTPS peer process. WebCerts runs a shell script once to
 * write a CA, a certificate and a key into a temporary folder. WebPeer starts a Python server with
 * that certificate and waits for it to write its port file. After that, it talks to the server
 * only through files in its own temporary folder: tests script replies by writing routes.json,
 * signal it by creating release, and read what it received from requests.jsonl. closed_port gives
 * a loopback port for tests that need a refused connection.
 */
#pragma once
// The HTTPS stand-in of the maker's web service and of VIES (tests/peers/web_peer.py) with its
// test CA (tests/peers/make_web_certs.sh): trusted only through KESTROVA_EXTRA_CA_FILE, reached
// as https://localhost:PORT and https://dl.localhost:PORT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace kestrova::test {

inline std::filesystem::path web_peers_dir() {
    // KESTROVA_SOURCE_DIR must be defined by the build, because the peer scripts are read from the
    // source tree.
    return std::filesystem::path(KESTROVA_SOURCE_DIR) / "tests" / "peers";
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// posix_spawn does no PATH search, so argv[0] must be an absolute path; returns the child's exit
// status, or -1 if spawning failed or the child ended by a signal.
inline int run_program(std::vector<std::string> argv) {
    std::vector<char*> a;
    // argv is taken by value, so these writable pointers stay valid until the function returns.
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test CA and the stand-in's certificate, made once per test program.
struct WebCerts {
    TempDir dir;
    std::filesystem::path ca = dir / "ca.pem", cert = dir / "server.pem", key = dir / "server.key";
    // Members initialise in declaration order, so dir exists before the paths above and before
    // this script writes into it; a nonzero exit leaves ok false for tests to check.
    bool ok = run_program({"/bin/sh", (web_peers_dir() / "make_web_certs.sh").string(),
                           dir.path().string()}) == 0;
};

class WebPeer {
public:
    // Polls up to 1200 × 50 ms = 60 s for the port file; if spawning failed or the file never
    // appears, port stays 0.
    explicit WebPeer(const WebCerts& certs, bool plain = false) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         (web_peers_dir() / "web_peer.py").string(),
                                         "--out",
                                         out().string(),
                                         "--port-file",
                                         (dir / "port").string(),
                                         "--cert",
                                         certs.cert.string(),
                                         "--key",
                                         certs.key.string()};
        if (plain) argv.push_back("--plain");
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        // Resetting pid_ to 0 skips the wait loop and keeps the destructor from signalling
        // anything.
        if (posix_spawn(&pid_, a[0], nullptr, nullptr, a.data(), environ) != 0) pid_ = 0;
        // Python starts slowly on a busy machine.
        for (int i = 0; pid_ && i < 1200 && !std::filesystem::exists(dir / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::filesystem::exists(dir / "port")) port = std::stoi(slurp(dir / "port"));
    }
    // SIGTERM and then waitpid, so the child is stopped and reaped before dir, and its files, are
    // removed.
    ~WebPeer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WebPeer(const WebPeer&) = delete;
    WebPeer& operator=(const WebPeer&) = delete;

    std::filesystem::path out() const { return dir.path(); }
    std::string base(std::string_view host = "localhost") const {
        return "https://" + std::string(host) + ":" + std::to_string(port);
    }
    // Replaces the scripted answers: {path: reply} as web_peer.py describes.
    void routes(const nlohmann::json& r) const {
        // Writing under a temporary name and renaming replaces routes.json in one step, so the
        // server never reads a half-written file.
        const auto tmp = dir / "routes.json.tmp";
        std::ofstream(tmp) << r.dump();
        std::filesystem::rename(tmp, dir / "routes.json");
    }
    void release() const { std::ofstream(dir / "release") << "go"; }
    // Forgets the scripted answers, the release and the requests seen so far.
    void reset() const {
        // The error_code overload skips files that do not exist yet instead of throwing.
        std::error_code ec;
        for (const char* f : {"routes.json", "release", "requests.jsonl"})
            std::filesystem::remove(dir / f, ec);
    }
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        // Until the first request, requests.jsonl is missing, slurp gives an empty string and the
        // result is empty.
        std::istringstream in(slurp(dir / "requests.jsonl"));
        // One JSON object per line; blank lines are skipped and a malformed line throws from
        // parse.
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    int port = 0;

private:
    TempDir dir;
    pid_t pid_ = 0;
};

// A port on loopback that nothing listens on.
inline int closed_port() {
    // Binding to port 0 lets the kernel pick a free loopback port; the socket is closed without
    // listening, so a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace kestrova::test
