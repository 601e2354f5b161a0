// The shop's data is for the user who runs the program only: the data folder, the database
// and every file SQLite makes beside it, and backups, checked on real files with a permissive
// umask in force.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "db/database.h"
#include "platform/data_dir.h"
#include "platform/private_files.h"
#include "temp_dir.h"

namespace db = kestrova::db;
namespace platform = kestrova::platform;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 01000;  // missing
    return st.st_mode & 0777;
}

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override { old_umask_ = ::umask(002); }
    void TearDown() override { ::umask(old_umask_); }
    kestrova::test::TempDir dir;

private:
    mode_t old_umask_ = 0;
};

TEST_F(PrivateFiles, DataFolderIsTheOwnersOnly) {
    // The per-user folder: every folder of the program's own is private, the shared base is not.
    auto env = [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "XDG_DATA_HOME") return (dir / "share").string();
        return std::nullopt;
    };
    const fs::path data = platform::choose_data_dir({env, std::nullopt});
    ASSERT_EQ(data, dir / "share" / "Kestrova" / "Kestrova" / "data");
    ASSERT_TRUE(platform::create_private_directories(data, platform::private_part(data, env)));
    EXPECT_EQ(mode_of(dir / "share"), 0775u);
    for (const fs::path& p :
         {dir / "share" / "Kestrova", dir / "share" / "Kestrova" / "Kestrova", data})
        EXPECT_EQ(mode_of(p), 0700u) << p;

    // A folder named by KESTROVA_DATA_DIR: the folder itself, not the folders that hold it.
    const fs::path named = dir / "my shop" / "data";
    EXPECT_EQ(platform::private_part(named, env), named);
    ASSERT_TRUE(platform::create_private_directories(named, named));
    EXPECT_EQ(mode_of(dir / "my shop"), 0775u);
    EXPECT_EQ(mode_of(named), 0700u);

    // A folder that is already there keeps its mode.
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(0755));
    ASSERT_TRUE(platform::create_private_directories(dir / "shared", dir / "shared"));
    EXPECT_EQ(mode_of(dir / "shared"), 0755u);
}

TEST_F(PrivateFiles, DatabaseJournalWalAndBackupAreTheOwnersOnly) {
    const fs::path file = dir / "kestrova.sqlite3";
    auto c = db::open(file);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(mode_of(file), 0600u);

    // The rollback journal exists while a write transaction is open.
    ASSERT_TRUE(db::execute_batch(*c, "CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES (1);"));
    EXPECT_EQ(mode_of(dir / "kestrova.sqlite3-journal"), 0600u);
    ASSERT_TRUE(db::execute_batch(*c, "COMMIT"));

    ASSERT_TRUE(db::execute_batch(*c, "PRAGMA journal_mode = WAL; INSERT INTO t VALUES (2);"));
    EXPECT_EQ(mode_of(dir / "kestrova.sqlite3-wal"), 0600u);
    EXPECT_EQ(mode_of(dir / "kestrova.sqlite3-shm"), 0600u);

    // A backup written into a file made private first stays private and complete.
    const fs::path backup = dir / "backup with spaces.sqlite3";
    ASSERT_TRUE(platform::create_private_file(backup));
    ASSERT_TRUE(db::execute(*c, "VACUUM INTO ?1", {backup.string()}));
    EXPECT_EQ(mode_of(backup), 0600u);
    auto b = db::open(backup);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(db::query_value<std::int64_t>(*b, "SELECT COUNT(*) FROM t"), 2);

    // A database that is there already is opened as it is, its mode untouched.
    const fs::path old = dir / "old.sqlite3";
    ASSERT_TRUE(platform::create_private_file(old));
    fs::permissions(old, fs::perms(0640));
    ASSERT_TRUE(db::open(old));
    EXPECT_EQ(mode_of(old), 0640u);
}

}  // namespace
