// The two programs' exit codes and their one-line messages, run as real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using kestrova::test::TempDir;

// code is the exit status, 128 plus the signal number when the child was killed, and stays -1 when
// spawning failed.
struct Outcome {
    int code = -1;
    std::string err;
};

// Runs `argv` with exactly the environment `env` (plus PATH and HOME), stderr captured.
Outcome run(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& scratch) {
    // The caller's env list replaces the test's own environment entirely; HOME points at scratch
    // so the child writes nothing under the real home folder.
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("HOME=" + scratch.string());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    const fs::path err_file = scratch / "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdout is discarded and stderr goes to a truncated file that is read back once the child has
    // exited.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Outcome o;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        // The 128 + signal convention keeps a crash apart from any ordinary exit code the tests
        // expect.
        o.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(err_file);
    std::stringstream s;
    s << in.rdbuf();
    o.err = s.str();
    return o;
}

// True only when text starts with start and its one newline is the last character: "Failed to open
// database: x\n" passes, while "a\nb\n" and a text without a newline fail.
bool one_line_starting(const std::string& text, const std::string& start) {
    return text.starts_with(start) && text.find('\n') == text.size() - 1;
}

}  // namespace

TEST(ExitCodes, NotADatabaseEndsWithCodeOne) {
    for (const std::string program : {KESTROVA_WINDOW_PROGRAM, KESTROVA_E2E_HOST}) {
        TempDir dir;
        fs::create_directories(dir.path() / "data");
        // 4096 bytes of 'x' do not form a valid SQLite header, so opening the database fails.
        std::ofstream(dir.path() / "data" / "kestrova.sqlite3") << std::string(4096, 'x');
        auto o = run({program, "--bridge-file", (dir.path() / "bridge.json").string()},
                     {"KESTROVA_DATA_DIR=" + (dir.path() / "data").string()}, dir.path());
        EXPECT_EQ(o.code, 1) << program << "\n" << o.err;
        EXPECT_TRUE(one_line_starting(o.err, "Failed to open database: ")) << o.err;
        EXPECT_NE(o.err.find("file is not a database"), std::string::npos) << o.err;
        // A failed start must leave no bridge file behind.
        EXPECT_FALSE(fs::exists(dir.path() / "bridge.json"));
    }
}

// No KESTROVA_DATA_DIR is given and a plain file named kestrova-data sits next to the copied
// program, so opening the database must fail with code 1.
TEST(ExitCodes, FileNamedKestrovaDataBesideTheProgram) {
    TempDir dir;
    fs::copy_file(KESTROVA_E2E_HOST, dir.path() / "kestrova-e2e-host");
    // Owner read, write and execute are set explicitly so the copy can be spawned.
    fs::permissions(dir.path() / "kestrova-e2e-host", fs::perms::owner_all);
    std::ofstream(dir.path() / "kestrova-data") << "not a folder";
    auto o = run({(dir.path() / "kestrova-e2e-host").string(), "--bridge-file",
                  (dir.path() / "bridge.json").string()},
                 {}, dir.path());
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_TRUE(one_line_starting(o.err, "Failed to open database: ")) << o.err;
}

// The environment has no display variables, so the window cannot open; 101 is the code expected
// after the database was already set up.
TEST(ExitCodes, NoDisplayEndsWithCode101) {
    TempDir dir;
    auto o = run({KESTROVA_WINDOW_PROGRAM}, {"KESTROVA_DATA_DIR=" + (dir.path() / "data").string()},
                 dir.path());
    EXPECT_EQ(o.code, 101) << o.err;
    EXPECT_NE(o.err.find("error while running Kestrova"), std::string::npos) << o.err;
    // Start-up ran up to the shell: the database exists.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "data" / "kestrova.sqlite3"));
}

TEST(ExitCodes, HostArguments) {
    TempDir dir;
    // Code 2 covers argument errors: a missing --bridge-file, a port above 65535 and an unknown
    // flag.
    EXPECT_EQ(run({KESTROVA_E2E_HOST}, {}, dir.path()).code, 2);
    EXPECT_EQ(
        run({KESTROVA_E2E_HOST, "--bridge-file", "x", "--web-port", "70000"}, {}, dir.path()).code,
        2);
    EXPECT_EQ(run({KESTROVA_E2E_HOST, "--bridge-file", "x", "--verbose"}, {}, dir.path()).code, 2);
}
