/*
 * Gives the mail tests real network peers. TestCerts runs the openssl tool three times to make a
 * throwaway CA and a server certificate signed by it. Peer launches a Python script from
 * tests/peers as a child process and learns its listening port from a file the script writes into
 * the caller's output directory. run_capture and the file helpers are the shared plumbing: they
 * spawn without a shell, collect standard output, and read or write whole files as raw bytes. A
 * test builds TestCerts first, hands its cert and key paths to a Peer as script arguments, then
 * connects to that Peer's port.
 */
#pragma once
// Real peers for the mail tests: a test CA and a server certificate made by the openssl tool,
// and the loopback servers of tests/peers started as child processes (Debian's python3).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// Passed to every posix_spawn, so children inherit the test's current environment, including
// variables changed with setenv.
extern char** environ;

namespace kestrova::test {

inline const char* python = "/usr/bin/python3";  // Debian's own, which has aiosmtpd
// KESTROVA_SOURCE_DIR is a macro supplied at build time, so scripts are found in the source tree
// whatever the working directory is.
inline std::filesystem::path peers_dir() {
    return std::filesystem::path(KESTROVA_SOURCE_DIR) / "tests" / "peers";
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    // Truncating means a shorter write fully replaces a longer earlier one, such as a reply file
    // rewritten for each case.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program with arguments (no shell); its standard output, or nullopt when it failed.
inline std::optional<std::string> run_capture(const std::vector<std::string>& argv) {
    // The child's standard output becomes the pipe's write end, and the child closes its inherited
    // read end.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be an absolute path such as
    // /usr/bin/openssl.
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // The parent closed its own write end just above, so the read loop sees end of file once the
    // child exits.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // The pipe is drained even when spawning failed, and waitpid is skipped in that case because
    // no child exists.
    if (rc != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal or exiting nonzero discards everything it printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// A test CA and a server certificate for 127.0.0.1 and localhost, made fresh at test time.
struct TestCerts {
    TempDir dir;
    std::filesystem::path ca, cert, key;
    // True only when all three openssl steps exit with status 0, and callers must check it before
    // using the paths.
    bool ok = false;

    TestCerts() {
        ca = dir / "ca.pem";
        cert = dir / "server.pem";
        key = dir / "server.key";
        const std::string d = dir.path().string();
        write_file(dir / "ext.cnf",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
        // The && chain short-circuits, so a failed step skips the rest and leaves ok false. Step
        // one makes a self-signed CA with an unencrypted P-256 key valid for 2 days. Step two
        // makes the server key and CSR. Step three has the CA sign the CSR, and -CAcreateserial
        // writes a serial file beside the CA.
        ok = run_capture({"/usr/bin/openssl",
                          "req",
                          "-x509",
                          "-newkey",
                          "ec",
                          "-pkeyopt",
                          "ec_paramgen_curve:prime256v1",
                          "-nodes",
                          "-keyout",
                          d + "/ca.key",
                          "-out",
                          ca.string(),
                          "-days",
                          "2",
                          "-subj",
                          "/CN=Kestrova Test CA",
                          "-addext",
                          "basicConstraints=critical,CA:TRUE",
                          "-addext",
                          "keyUsage=critical,keyCertSign"})
                 .has_value() &&
             run_capture({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
                          d + "/server.csr", "-subj", "/CN=localhost"})
                 .has_value() &&
             run_capture({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA",
                          ca.string(), "-CAkey", d + "/ca.key", "-CAcreateserial", "-out",
                          cert.string(), "-days", "2", "-extfile", d + "/ext.cnf"})
                 .has_value();
    }
};

// A peer script running until the object goes; `port` is what it listens on (0 when it failed).
class Peer {
public:
    // The script always receives --out and --port-file, followed by the caller's extra arguments.
    Peer(const std::string& script, std::vector<std::string> args,
         const std::filesystem::path& out_dir) {
        std::filesystem::create_directories(out_dir);
        const auto port_file = out_dir / "port";
        // Removing a port file left by an earlier peer in the same directory keeps the wait below
        // from returning at once with a stale port.
        std::filesystem::remove(port_file);
        std::vector<std::string> argv = {python,        (peers_dir() / script).string(),
                                         "--out",       out_dir.string(),
                                         "--port-file", port_file.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        // A failed spawn sets pid_ to 0, which skips the wait loop and the destructor's kill.
        if (posix_spawn(&pid_, a[0], nullptr, nullptr, a.data(), environ) != 0) pid_ = 0;
        // Polls at most 200 times, 50 ms apart, so the wait lasts about 10 seconds at most.
        for (int i = 0; pid_ && i < 200 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The file's text is parsed as the port number. If the file never appeared, port stays 0.
        if (std::filesystem::exists(port_file)) port = std::stoi(read_file(port_file));
    }
    ~Peer() {
        // SIGTERM is followed by a blocking waitpid, so the child is reaped before the destructor
        // returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Copying is disabled because two copies would each signal and reap the same pid.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port = 0;

private:
    pid_t pid_ = 0;
};

}  // namespace kestrova::test
