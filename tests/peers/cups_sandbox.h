/*
 * The constructor builds everything in one pass. It lays out the folder, writes the backend script
 * and the configuration files, swaps in the environment, starts cupsd in the foreground and waits
 * for its socket. At the first failing step it stops with ready() false and error() set. Queue
 * calls run lpadmin or cupsreject against that socket and report only whether the tool exited with
 * 0; tests read captured jobs back through wait_for_jobs. The destructor stops the scheduler,
 * deletes the folder and puts the saved environment back.
 */
#pragma once
// A private CUPS scheduler for tests: its own configuration, spool, log and domain socket in a
// temporary folder, started as the current user (root included) and stopped with the object.
// Queues are raw and use a tiny "capture" backend that writes each job's bytes to
// <folder>/out/<queue>.<job id>. The process environment is pointed at the sandbox
// (CUPS_SERVER, CUPS_SERVERROOT, HOME), so the program's own CUPS calls reach only it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// environ is passed to every spawned process, so cupsd and the tools inherit the variables set
// here.
extern char** environ;

namespace kestrova::test {

class CupsSandbox {
public:
    CupsSandbox() {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "kestrova-cups-XXXXXX").string();
        // mkdtemp fills in the X's in place and creates the folder with owner-only access. On
        // failure dir_ stays empty, so the destructor removes nothing.
        if (!mkdtemp(tmpl.data())) {
            fail("mkdtemp failed");
            return;
        }
        dir_ = tmpl;
        for (const char* d :
             {"bin/backend", "spool", "tmp", "cache", "state", "log", "conf", "out", "home"})
            fs::create_directories(dir_ / d);
        // The scheduler starts its children through its own helper; a symlink keeps the rest of
        // the server folder ours.
        fs::create_directory_symlink("/usr/lib/cups/daemon", dir_ / "bin/daemon");
        // Called with no arguments, the script answers the device listing. For a job it copies the
        // file, or standard input, to a .part file and renames it to <out>.<job id> only once the
        // copy is complete, so wait_for_jobs, which skips .part names, never reads a half-written
        // job.
        write(
            dir_ / "bin/backend/capture",
            "#!/bin/sh\n"
            "# argv: job user title copies options [file]; no arguments lists the device\n"
            "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Test capture\"'; exit 0; fi\n"
            "out=\"${DEVICE_URI#capture:}\"\n"
            "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\" || exit 1; else cat > \"$out.part\" "
            "|| exit 1; fi\n"
            "mv \"$out.part\" \"$out.$1\"\n");
        // Owner-only: run as the scheduler's own user, and accepted by its permission checks.
        chmod((dir_ / "bin/backend/capture").c_str(), 0700);
        // cupsd.conf listens on this socket and client.conf names it, so tools that read
        // client.conf reach this scheduler as well.
        socket_ = (dir_ / "cups.sock").string();
        write(dir_ / "conf/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel info\nDefaultAuthType None\nBrowsing No\nWebInterface No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                  "</Policy>\n");
        auto d = dir_.string();
        write(dir_ / "conf/cups-files.conf",
              "ServerRoot " + d + "/conf\nServerBin " + d + "/bin\nRequestRoot " + d +
                  "/spool\nTempDir " + d + "/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                  "/state\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
                  "/log/error_log\nPageLog " + d + "/log/page_log\n");
        write(dir_ / "conf/client.conf", "ServerName " + socket_ + "\n");

        // Each variable's old value, or its absence, is recorded before anything is changed, so
        // the destructor can restore it or unset it exactly.
        for (const char* name : {"CUPS_SERVER", "CUPS_SERVERROOT", "HOME", "PRINTER", "LPDEST"})
            if (const char* v = std::getenv(name))
                saved_env_.emplace_back(name, v);
            else
                saved_env_.emplace_back(name, std::nullopt);
        setenv("CUPS_SERVERROOT", (dir_ / "conf").c_str(), 1);
        setenv("HOME", (dir_ / "home").c_str(), 1);
        // PRINTER and LPDEST are cleared so that the default destination comes only from the
        // sandbox.
        unsetenv("PRINTER");
        unsetenv("LPDEST");
        use_server(socket_);

        // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and can be waited on
        // and signalled.
        pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", d + "/conf/cupsd.conf", "-s",
                      d + "/conf/cups-files.conf"},
                     dir_ / "log/cupsd.out");
        if (pid_ <= 0) {
            fail("cannot start /usr/sbin/cupsd (package cups-daemon)");
            return;
        }
        // Ready once the socket takes connections.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Polls every 10 ms for up to 15 s. An exit during the wait is caught with WNOHANG, so the
        // error carries the log instead of waiting out the full time.
        while (!accepts()) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                // pid_ becomes -1 so the destructor does not signal a process that has already
                // been reaped.
                pid_ = -1;
                {
                    fail("cupsd exited at start: " + log());
                    return;
                }
            }
            if (std::chrono::steady_clock::now() > until) {
                fail("cupsd did not open its socket: " + log());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ready_ = true;
    }

    ~CupsSandbox() {
        // Sends SIGTERM and polls up to 5 s for the exit, then sends SIGKILL and reaps the
        // process.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int st;
            while (waitpid(pid_, &st, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &st, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::error_code ec;
        // Errors go into ec rather than being thrown, because a destructor must not throw.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
        for (const auto& [name, value] : saved_env_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // Runs after the environment is restored, so libcups forgets the sandbox socket and reads
        // the restored CUPS_SERVER on its next call.
        cupsSetServer(nullptr);
    }
    CupsSandbox(const CupsSandbox&) = delete;
    CupsSandbox& operator=(const CupsSandbox&) = delete;

    // Points this process's CUPS calls at `path` (libcups keeps the server per thread once read).
    static void use_server(const std::string& path) {
        setenv("CUPS_SERVER", path.c_str(), 1);
        // Without this reset, a server name libcups has already cached would keep being used.
        cupsSetServer(nullptr);
    }

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& socket_path() const { return socket_; }

    // A raw queue on the capture backend; true when lpadmin succeeded.
    bool add_queue(const std::string& name) {
        // -E enables the queue and lets it accept jobs, and "-m raw" passes bytes through
        // unchanged. The device URI makes the backend write to out/<name>.<job id>.
        return run({"/usr/sbin/lpadmin", "-h", socket_, "-p", name, "-E", "-v",
                    "capture:" + (dir_ / "out" / name).string(), "-m", "raw"});
    }
    bool set_default(const std::string& name) {
        return run({"/usr/sbin/lpadmin", "-h", socket_, "-d", name});
    }
    // The queue refuses new jobs.
    bool reject_jobs(const std::string& name) {
        return run({"/usr/sbin/cupsreject", "-h", socket_, name});
    }

    // The bytes of the queue's jobs in job order, once `count` have come out (or the time is up).
    std::vector<std::vector<std::uint8_t>> wait_for_jobs(
        const std::string& queue, std::size_t count,
        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<std::pair<long, std::filesystem::path>> files;
            for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) {
                std::string f = e.path().filename().string();
                // Job files are named <queue>.<id>, and the id after the dot is parsed as a
                // number.
                if (f.starts_with(queue + ".") && !f.ends_with(".part"))
                    files.emplace_back(std::atol(f.c_str() + queue.size() + 1), e.path());
            }
            // When the time runs out, it returns whatever is there, possibly fewer than count
            // jobs, so callers must check the size.
            if (files.size() >= count || std::chrono::steady_clock::now() > until) {
                // Sorting the (id, path) pairs orders them by numeric id, so job 10 comes after
                // job 9 rather than before it as the names would sort.
                std::sort(files.begin(), files.end());
                std::vector<std::vector<std::uint8_t>> jobs;
                for (const auto& [id, path] : files) {
                    std::ifstream in(path, std::ios::binary);
                    jobs.emplace_back(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
                }
                return jobs;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string log() const {
        // The scheduler's error_log comes first, then cupsd's own output; a missing file adds
        // nothing.
        std::ifstream in(dir_ / "log/error_log");
        std::stringstream s;
        s << in.rdbuf();
        std::ifstream out(dir_ / "log/cupsd.out");
        s << out.rdbuf();
        return s.str();
    }

private:
    void fail(std::string text) { error_ = std::move(text); }

    static void write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p) << text;
    }

    static pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& output) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Standard input comes from /dev/null, output is appended to `output`, and standard error
        // is duplicated onto it, so both land in one file.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so args[0] must be a full path, as every caller here
        // passes.
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // Returns -1 on failure; callers treat any pid <= 0 as not started.
        return rc == 0 ? pid : -1;
    }

    bool run(const std::vector<std::string>& args) {
        pid_t pid = spawn(args, dir_ / "log/tools.out");
        int st = 0;
        // True only for a normal exit with status 0; a signal or a failed spawn counts as failure.
        return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }

    bool accepts() const {
        // A successful connect means cupsd is listening; the socket is closed right away either
        // way.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // copy leaves the last byte of sun_path at zero from the value-initialisation, so the path
        // stays terminated.
        socket_.copy(a.sun_path, sizeof a.sun_path - 1);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path dir_;
    std::string socket_;
    std::string error_;
    // -1 when no scheduler is running or it has already been reaped.
    pid_t pid_ = -1;
    bool ready_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace kestrova::test
