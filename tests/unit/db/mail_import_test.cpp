/*
 * Checks parse_env_lines, mail_import_wanted and import_mail_settings, which read MAIL_* keys from
 * .env files in a list of folders into the SMTP settings. The fixture creates a temporary data,
 * prog and up/cwd layout, opens and sets up a database in data, loads its settings, and points
 * KESTROVA_SECRET_KEY_FILE into the temp dir for each test. run() clears the log and imports from
 * the four folders. The import returns true only when a usable host is found; it then replaces the
 * whole SMTP block and, when saving succeeds, logs mail_import_message once.
 */
#include "db/mail_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db/schema.h"
#include "db/settings_store.h"
#include "support/temp_dir.h"

namespace db = kestrova::db;
using kestrova::Settings;
using kestrova::SmtpSettings;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Blank lines, comment lines, lines without '=' and a bare 'export' are dropped. Keys and values
// are trimmed, CR is removed, and only a lowercase 'export' followed by a space is stripped. The
// split is at the first '=', and a later '#' stays in the value. Quotes are removed only when the
// value opens and closes with the same quote, and inner escapes are kept as they are. Leading
// bytes that are not whitespace stay part of the key.
TEST(ParseEnvLines, UsableLinesOnly) {
    struct Case {
        std::string text;
        Pairs want;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"# comment\n   \n  # indented comment\nNO_EQUALS\nexport ONLY\n", {}},
        {"A=1\r\nB = 2 \r\nC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"export MAIL_HOST = \"smtp.example.test\"", {{"MAIL_HOST", "smtp.example.test"}}},
        {"Export A=1\nexport\tB=2\nexportC=3",
         {{"Export A", "1"}, {"export\tB", "2"}, {"exportC", "3"}}},
        {"A=b=c", {{"A", "b=c"}}},
        {"=v", {{"", "v"}}},
        {"A=x # not a comment", {{"A", "x # not a comment"}}},
        {"A='x\"\nB=\"\nC=''\nD='it's'", {{"A", "'x\""}, {"B", "\""}, {"C", ""}, {"D", "it's"}}},
        {"P=\"  spaced \\\"inner\\\" \"", {{"P", "  spaced \\\"inner\\\" "}}},
        {"\xEF\xBB\xBFMAIL_HOST=h\nMAIL_PORT=1",
         {{"\xEF\xBB\xBFMAIL_HOST", "h"}, {"MAIL_PORT", "1"}}},
        {"\u00a0KEY\u00a0=\u3000value\u3000", {{"KEY", "value"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(db::parse_env_lines(c.text), c.want) << c.text;
}

// An import is wanted while either host or from_address is blank after trimming, Unicode spaces
// included.
TEST(MailImportWanted, WhenHostOrSenderIsBlank) {
    Settings s;
    EXPECT_TRUE(db::mail_import_wanted(s));
    s.smtp.host = "mail.test";
    EXPECT_TRUE(db::mail_import_wanted(s));
    s.smtp.from_address = " \t";
    EXPECT_TRUE(db::mail_import_wanted(s));
    s.smtp.from_address = "shop@mail.test";
    EXPECT_FALSE(db::mail_import_wanted(s));
    s.smtp.host = "\u3000";
    EXPECT_TRUE(db::mail_import_wanted(s));
}

class MailImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTROVA_SECRET_KEY_FILE", (dir / "secret.key").c_str(), 1);
        for (const auto* f : {"data", "prog", "up/cwd"})
            std::filesystem::create_directories(dir / f);
        // A key is taken from the first folder in this list that sets it, so data overrides prog,
        // up and up/cwd, as LaterFoldersWin traces.
        folders = {dir / "data", dir / "prog", dir / "up", dir / "up/cwd"};
        auto c = db::open(dir / "data/kestrova.sqlite3");
        ASSERT_TRUE(c) << c.error();
        conn = std::move(*c);
        ASSERT_TRUE(db::setup_database(conn));
        settings = *db::load_settings(conn);
    }
    void TearDown() override { unsetenv("KESTROVA_SECRET_KEY_FILE"); }

    void env(const char* folder, std::string_view text) {
        std::ofstream(dir / folder / ".env", std::ios::binary) << text;
    }
    bool run() {
        log.str("");
        return db::import_mail_settings(folders, conn, settings, log);
    }

    kestrova::test::TempDir dir;
    std::vector<std::filesystem::path> folders;
    db::Connection conn;
    Settings settings;
    std::ostringstream log;
};

TEST_F(MailImportTest, HostOnlyIsImportedSavedAndReportedOnce) {
    // The old block is replaced, not merged: unset keys become empty, and with no port or scheme
    // given the result is smtps on 465.
    settings.smtp = {"old.host", 2525, "none", "old-user", "old-pass", "", "Old Name"};
    env("up/cwd", "MAIL_HOST= smtp.example.test \n");
    EXPECT_TRUE(run());
    EXPECT_EQ(settings.smtp, (SmtpSettings{"smtp.example.test", 465, "smtps", "", "", "", ""}));
    EXPECT_EQ(log.str(), std::string(db::mail_import_message) + "\n");
    EXPECT_EQ(db::load_settings(conn)->smtp, settings.smtp);
    EXPECT_TRUE(db::mail_import_wanted(settings));  // no sender yet: it runs again next start
}

TEST_F(MailImportTest, LaterFoldersWin) {
    env("up/cwd",
        "MAIL_HOST=cwd\nMAIL_FROM_NAME=cwd\nMAIL_USERNAME=cwd\nMAIL_FROM_ADDRESS=cwd@x\nMAIL_PORT="
        "1");
    env("up", "MAIL_FROM_NAME=up\nMAIL_USERNAME=up\nMAIL_FROM_ADDRESS=up@x\nMAIL_PORT=2");
    env("prog", "MAIL_USERNAME=prog\nMAIL_FROM_ADDRESS=prog@x\nMAIL_PORT=3");
    // Within one file the last line wins, so port 4 then 5 gives 5.
    env("data", "MAIL_FROM_ADDRESS=data@x\nMAIL_PORT=4\nMAIL_PORT=5");
    EXPECT_TRUE(run());
    EXPECT_EQ(settings.smtp, (SmtpSettings{"cwd", 5, "smtps", "prog", "", "data@x", "up"}));
    EXPECT_FALSE(db::mail_import_wanted(settings));
}

TEST_F(MailImportTest, SchemeAndPort) {
    struct Case {
        std::string text;
        std::string scheme;
        std::uint16_t port;
    };
    // A blank MAIL_SCHEME falls through to MAIL_ENCRYPTION, where tls gives smtps and plain gives
    // none, and an explicit "none" overrides tls. A port in 1 to 65535 is kept, with a leading '+'
    // and spaces allowed. Any other port falls back to 465 for smtps or 25 for none, and 587 with
    // no scheme picks starttls.
    const std::vector<Case> cases{
        {"MAIL_SCHEME=\nMAIL_ENCRYPTION= tls ", "smtps", 465},
        {"MAIL_SCHEME=none\nMAIL_ENCRYPTION=tls", "none", 25},
        {"MAIL_PORT=587", "starttls", 587},
        {"MAIL_PORT=abc", "smtps", 465},
        {"MAIL_PORT=abc\nMAIL_ENCRYPTION=plain", "none", 25},
        {"MAIL_PORT=+2525", "smtps", 2525},
        {"MAIL_PORT= 65535 ", "smtps", 65535},
        {"MAIL_PORT=65536", "smtps", 465},
        {"MAIL_PORT=-25", "smtps", 465},
    };
    for (const auto& c : cases) {
        // Each case rewrites data/.env and runs again. The import replaces the whole block, so
        // nothing carries over between cases.
        env("data", "MAIL_HOST=h\n" + c.text);
        EXPECT_TRUE(run());
        EXPECT_EQ(settings.smtp.scheme, c.scheme) << c.text;
        EXPECT_EQ(settings.smtp.port, c.port) << c.text;
    }
}

TEST_F(MailImportTest, ExportQuotesAndCrlf) {
    env("data",
        "export MAIL_HOST = \"smtp.example.test\"\r\n"
        "MAIL_PASSWORD=\" p@ss #1 \"\r\n"
        "MAIL_FROM_NAME='Shop \"Kos\"'\r\n"
        "MAIL_FROM_ADDRESS=shop@example.test\r\n");
    EXPECT_TRUE(run());
    // The quoted password keeps its inner spaces and '#', and the single-quoted name keeps its
    // double quotes.
    EXPECT_EQ(settings.smtp, (SmtpSettings{"smtp.example.test", 465, "smtps", "", " p@ss #1 ",
                                           "shop@example.test", "Shop \"Kos\""}));
    // The imported password is stored like any other: encrypted.
    auto stored = db::query_value<std::string>(
        conn, "SELECT value FROM settings WHERE key = 'smtp_password'");
    ASSERT_TRUE(stored);
    // Loading the settings decrypts the value back to the original text.
    EXPECT_TRUE(stored->starts_with("enc1:"));
    EXPECT_EQ(db::load_settings(conn)->smtp.password, " p@ss #1 ");
}

TEST_F(MailImportTest, NoUsableHostChangesNothing) {
    const Settings before = settings;
    // Bytes before the key, a blank host, a lowercase key and a commented line all leave no usable
    // MAIL_HOST.
    for (const char* text : {"\xEF\xBB\xBFMAIL_HOST=smtp.example.test\n", "MAIL_HOST=  \n",
                             "mail_host=h\n", "# MAIL_HOST=h\n"}) {
        env("data", text);
        EXPECT_FALSE(run()) << text;
        EXPECT_EQ(settings, before);
        EXPECT_EQ(log.str(), "");
    }
    // A failed import writes no settings row at all.
    EXPECT_EQ(db::query_value<std::int64_t>(conn, "SELECT COUNT(*) FROM settings"), 0);
}

TEST_F(MailImportTest, UnreadableFilesAreSkippedWhole) {
    env("up/cwd", "MAIL_HOST=good\nMAIL_USERNAME=cwd");
    // The data file is not valid UTF-8, so it is skipped whole, its MAIL_HOST included. The .env
    // in prog is a folder and is skipped too, so cwd's values apply.
    env("data", "MAIL_HOST=broken\nMAIL_USERNAME=\xC3\x28\n");  // not UTF-8
    std::filesystem::create_directories(dir / "prog/.env");     // a folder, not a file
    EXPECT_TRUE(run());
    EXPECT_EQ(settings.smtp.host, "good");
    EXPECT_EQ(settings.smtp.username, "cwd");
}

TEST_F(MailImportTest, FailedSaveKeepsImportInMemoryOnly) {
    // This first save stores the blank settings, so the reload below sees an empty host once the
    // trigger blocks later inserts.
    ASSERT_TRUE(db::save_settings(conn, settings));
    ASSERT_TRUE(db::execute_batch(conn,
                                  "CREATE TRIGGER ro BEFORE INSERT ON settings "
                                  "BEGIN SELECT RAISE(ABORT, 'read only'); END;"));
    env("data", "MAIL_HOST=h\nMAIL_FROM_ADDRESS=a@b");
    EXPECT_TRUE(run());
    EXPECT_EQ(settings.smtp.host, "h");
    // With the save rejected, the import still returns true and changes settings in memory, but it
    // logs nothing.
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(db::load_settings(conn)->smtp.host, "");
}

}  // namespace
