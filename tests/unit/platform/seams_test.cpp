// Threads, the opener, the LAN address and the embedded page files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/bridge_envelope.h"
#include "platform/constant_time.h"
#include "platform/lan_address.h"
#include "platform/opener.h"
#include "platform/page_files.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace kestrova::platform;

namespace {

using kestrova::test::TempDir;

// Reads the whole file as raw bytes, with no newline translation.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// run_and_join waits for the body, so both values are set when it returns; the context stack must
// give at least 8 << 20 = 8,388,608 bytes, read back from the thread's own attributes.
TEST(Threads, NameAndStackSize) {
    std::string name;
    std::size_t stack = 0;
    auto r = run_and_join("web-server", context_stack, [&] {
        name = current_thread_name();
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(name, "web-server");
    EXPECT_GE(stack, std::size_t{8} << 20);

    // A name longer than the system allows is cut, not refused.
    std::atomic<bool> done = false;
    std::string long_name;
    // The body runs on a detached thread, so the test spins on the atomic flag before reading the
    // name it wrote.
    ASSERT_TRUE(spawn_detached("a-very-long-thread-name", default_stack, [&] {
        long_name = current_thread_name();
        done = true;
    }));
    while (!done) std::this_thread::yield();
    // The 23-character name is cut to its first 15 characters, the most a Linux thread name holds.
    EXPECT_EQ(long_name, "a-very-long-thr");
}

TEST(Threads, ImpossibleStackIsAnError) {
    // A one-byte stack cannot be set up, so the call must fail with some reason text instead of
    // running the body.
    auto r = run_and_join("x", 1, [] {});
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

// Puts the temporary directory first on PATH so programs named by the tests resolve to scripts
// written there, and restores the saved PATH afterwards.
class OpenerProgram : public testing::Test {
protected:
    TempDir dir;
    // Captured when the fixture is built, before SetUp changes PATH.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override {
        // A stand-in opener that records its arguments one per line.
        fs::path script = dir.path() / "fake-open";
        // The script writes its argument count and then each argument on its own line to the args
        // file, and exits 3 when the first argument is fail.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \""
                              << (dir.path() / "args").string()
                              << "\"\n[ \"$1\" = fail ] && exit 3\nexit 0\n";
        // owner_all includes the execute bit the PATH lookup needs.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }
};

TEST_F(OpenerProgram, TargetIsOneArgumentNeverShellText) {
    const std::string target =
        "/tmp/a b;touch " + (dir.path() / "pwned").string() + " $(id) `id` 'q\"";
    auto r = run_opener_program("fake-open", target);
    ASSERT_TRUE(r) << r.error();
    // The leading 1 is the argument count: spaces, the semicolon, both command substitutions and
    // the quotes stayed inside one argument, and the absent pwned file shows no shell ran the
    // text.
    EXPECT_EQ(read_file(dir.path() / "args"), "1\n" + target + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST_F(OpenerProgram, FailuresAreReasonTexts) {
    auto r = run_opener_program("fake-open", "fail");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "fake-open exited with status 3");
    // A program absent from PATH fails at start, with the system's reason after the colon.
    auto missing = run_opener_program("no-such-opener-here", "/x");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("cannot start no-such-opener-here: "))
        << missing.error();
}

// Handlers as xdg-open behaves: what they write to standard error and how they end.
TEST_F(OpenerProgram, AFailingHandlerSaysWhatItWroteAndHowItEnded) {
    // Collects process ids of programs the handlers leave running so the end of the test can kill
    // them.
    const fs::path pids = dir.path() / "pids";
    // Writes an executable script with the given body into the PATH directory and returns its name
    // for lookup.
    auto handler = [&](const std::string& name, const std::string& body) {
        fs::path script = dir.path() / name;
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        return name;
    };
    // Only the last non-blank line of standard error is kept, followed by the exit status or
    // ending signal in parentheses. A silent handler gives just its ending, output with exit 0 is
    // still success, and a handler still running when the wait ends counts as success.
    struct Case {
        std::string program;
        std::chrono::milliseconds wait;
        std::optional<std::string> error;  // none: success
    } cases[] = {
        {handler("no-method",
                 "echo 'xdg-open: first try failed' >&2\n"
                 "printf \"xdg-open: no method available for opening '%s'\\n\\n\" \"$1\" >&2\n"
                 "exit 3"),
         std::chrono::seconds(30),
         "xdg-open: no method available for opening '/tmp/a b.pdf' (no-method exited with "
         "status 3)"},
        {handler("killed", "kill -9 $$"), std::chrono::seconds(30), "killed ended by signal 9"},
        // Exits at once, leaving a program it started with its standard error open.
        {handler("leaves-child",
                 "sleep 120 & echo $! >> '" + pids.string() + "'\necho 'cannot open' >&2\nexit 4"),
         std::chrono::seconds(30), "cannot open (leaves-child exited with status 4)"},
        {handler("noisy-success", "echo 'Gtk-WARNING: no theme' >&2\nexit 0"),
         std::chrono::seconds(30), std::nullopt},
        // Still running after the wait: it stays with the viewer it started, so it opened.
        {handler("stays", "echo $$ >> '" + pids.string() + "'\nexec sleep 120"),
         std::chrono::milliseconds(300), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // The wait bounds how long a still-running handler is watched; stays uses 300 ms so its
        // case ends quickly.
        auto r = run_opener_program(c.program, "/tmp/a b.pdf", c.wait);
        // Not held until the program it left behind ends (120 s).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
            << c.program;
        if (c.error) {
            ASSERT_FALSE(r) << c.program;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r) << c.program << ": " << r.error();
        }
    }
    std::ifstream in(pids);
    // Kills the leftover sleep programs so they do not outlive the test run.
    for (pid_t pid; in >> pid;) ::kill(pid, SIGKILL);
}

TEST(Opener, InjectedRecorderReplacesTheSystemOpener) {
    std::vector<std::string> seen;
    // The recorder takes the place of the system opener for every open_with_system call until it
    // is cleared.
    set_opener([&](const std::string& t) -> kestrova::Result<void> {
        seen.push_back(t);
        if (t == "bad") return kestrova::fail("refused");
        return kestrova::ok();
    });
    EXPECT_TRUE(open_with_system("/data/invoices/R-1.pdf"));
    auto r = open_with_system("bad");
    // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
    // recorder in place for later tests.
    set_opener({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "refused");
    EXPECT_EQ(seen, (std::vector<std::string>{"/data/invoices/R-1.pdf", "bad"}));
}

TEST(LanAddress, BaseUrl) {
    // With no address the URL falls back to localhost; both forms end with a slash after the port.
    EXPECT_EQ(server_base_url(std::nullopt, 8787), "http://localhost:8787/");
    EXPECT_EQ(server_base_url(std::string("192.168.1.20"), 9002), "http://192.168.1.20:9002/");
    // Whatever this machine's network, the probe yields a real IPv4 address or nothing.
    if (auto ip = lan_ipv4()) {
        in_addr a{};
        // inet_pton returns 1 only for valid dotted IPv4 text.
        EXPECT_EQ(inet_pton(AF_INET, ip->c_str(), &a), 1) << *ip;
        EXPECT_NE(*ip, "0.0.0.0");
    }
}

TEST(Paths, ProgramPathIsThisTest) {
    auto p = program_path();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->is_absolute());
    // The name of this test executable, so the path points at the running binary.
    EXPECT_EQ(p->filename(), "platform_test");
}

TEST(PageFiles, FiveFilesDecodeToTheSources) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"index.html", "text/html; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"styles.css", "text/css; charset=utf-8"},
        {"icons.js", "text/javascript; charset=utf-8"},
        {"logo.png", "image/png"},
    };
    // The embedded set holds exactly these five entries, each with its MIME type.
    EXPECT_EQ(page_files().size(), files.size());
    for (const auto& [name, mime] : files) {
        const PageFile* f = find_page_file("/" + name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->mime, mime);
        // The script and the style sheet are joined from one file per screen by the build.
        const bool joined = name == "app.js" || name == "styles.css";
        // KESTROVA_BINARY_DIR and KESTROVA_SOURCE_DIR come from the build; joined files are
        // compared with the build's output, the others with the files under ui.
        const fs::path source = joined ? fs::path(KESTROVA_BINARY_DIR) / "src/platform/page" / name
                                       : fs::path(KESTROVA_SOURCE_DIR) / "ui" / name;
        EXPECT_EQ(f->bytes, read_file(source)) << name;
    }
    const std::string app = find_page_file("/app.js")->bytes;
    const fs::path ui = fs::path(KESTROVA_SOURCE_DIR) / "ui";
    // The joined script must start with shell.js, end with start.js and contain the database
    // screen's file in between.
    EXPECT_EQ(app.substr(0, read_file(ui / "app/shell.js").size()), read_file(ui / "app/shell.js"));
    const std::string start = read_file(ui / "app/start.js");
    ASSERT_GE(app.size(), start.size());
    EXPECT_EQ(app.substr(app.size() - start.size()), start);
    EXPECT_NE(app.find(read_file(ui / "app/screens/database.js")), std::string::npos);
    // The root path and /index.html give the same entry pointer; a name without the leading slash
    // and a path with .. find nothing.
    EXPECT_EQ(find_page_file("/"), find_page_file("/index.html"));
    EXPECT_EQ(find_page_file("/missing.js"), nullptr);
    EXPECT_EQ(find_page_file("index.html"), nullptr);
    EXPECT_EQ(find_page_file("/../ui/index.html"), nullptr);
    // Bridge scripts are looked up by bare name, without the leading slash page files need.
    ASSERT_NE(find_bridge_script("bridge-webkit.js"), nullptr);
    ASSERT_NE(find_bridge_script("bridge-http.js"), nullptr);
}

TEST(ConstantTime, EqualOnlyForTheSameBytes) {
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "abcd"));
    EXPECT_FALSE(constant_time_equal("", "a"));
    // Explicit lengths keep the embedded NUL inside both views, so the bytes after it are still
    // compared.
    EXPECT_FALSE(constant_time_equal(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(BridgeEnvelope, BothShellsReadTheSameCall) {
    struct Case {
        const char* text;
        const char* name;  // nullptr: refused
        const char* args;
        bool raw;
    };
    // Key order does not matter, and missing or null args read as JSON null. raw true sets
    // raw_payload and turns args to null, while raw false or a non-boolean leaves it unset. A
    // non-string cmd, no cmd, a top-level array, cut-off JSON and empty text are each refused with
    // the same message.
    const Case cases[] = {
        {R"({"cmd":"pos_state","args":{"a":1}})", "pos_state", R"({"a":1})", false},
        {R"({"args":[1],"cmd":"x"})", "x", "[1]", false},
        {R"({"cmd":"x"})", "x", "null", false},
        {R"({"cmd":"x","args":null})", "x", "null", false},
        {R"({"cmd":"logo_set","raw":true,"args":{"a":1}})", "logo_set", "null", true},
        {R"({"cmd":"x","raw":false,"args":2})", "x", "2", false},
        {R"({"cmd":"x","raw":"yes","args":2})", "x", "2", false},
        {R"({"cmd":5})", nullptr, "", false},
        {R"({"args":{}})", nullptr, "", false},
        {R"(["cmd","x"])", nullptr, "", false},
        {R"({"cmd":"x")", nullptr, "", false},
        {"", nullptr, "", false},
    };
    for (const auto& c : cases) {
        auto call = parse_bridge_envelope(c.text);
        if (!c.name) {
            ASSERT_FALSE(call) << c.text;
            EXPECT_EQ(call.error(), "Malformed command call");
            continue;
        }
        ASSERT_TRUE(call) << c.text << ": " << call.error();
        EXPECT_EQ(call->name, c.name);
        EXPECT_EQ(call->args.dump(), c.args) << c.text;
        EXPECT_EQ(call->raw_payload, c.raw) << c.text;
    }
}

TEST(BridgeEnvelope, TheWindowsListenNoticeIsNoCall) {
    // A string listen alone is a notice; adding cmd, giving a number, using an array or passing
    // empty text each yields nothing.
    EXPECT_EQ(parse_listen_notice(R"({"listen":"toast"})"), "toast");
    for (const char* other : {R"({"cmd":"toast"})", R"({"listen":"toast","cmd":"x"})",
                              R"({"listen":1})", R"(["listen","toast"])", ""})
        EXPECT_EQ(parse_listen_notice(other), std::nullopt) << other;
    // A call that names "listen" stays a call.
    EXPECT_TRUE(parse_bridge_envelope(R"({"cmd":"listen"})"));
}
