/*
 * Runs the db layer against a real SQLite file in a temporary directory. It covers opening
 * connections, binding numbered parameters, strict typed column reads, single-row and multi-row
 * queries, and transactions nested as savepoints. The DatabaseTest fixture seeds table t with one
 * fully typed row and one all-NULL row, and the read, count and rollback checks depend on that.
 * Tests that need a second connection open the same path again, so locking between connections
 * happens on disk.
 */
#include "db/database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace db = kestrova::db;
using kestrova::Result;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    // Row 1 holds one value of each storage class and row 2 holds NULL in every non-key column;
    // each strict-read case picks a row and a column to get a known stored type.
    void SetUp() override {
        auto c = db::open(dir / "test.sqlite3");
        ASSERT_TRUE(c) << c.error();
        conn = std::move(*c);
        ASSERT_TRUE(db::execute_batch(
            conn,
            "CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB);"
            "INSERT INTO t VALUES (1, 7, 2.5, 'seven', x'0102');"
            "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL);"));
    }
    // Row count of t, used to see whether a write survived or was rolled back.
    std::int64_t count() { return *db::query_value<std::int64_t>(conn, "SELECT COUNT(*) FROM t"); }

    // Declared before conn, so conn is destroyed first and the database is closed before the
    // temporary directory is removed.
    kestrova::test::TempDir dir;
    db::Connection conn;
};

TEST_F(DatabaseTest, EveryConnectionHasBusyTimeoutAndForeignKeys) {
    auto second = db::open(dir / "test.sqlite3");
    ASSERT_TRUE(second);
    for (auto* c : {&conn, &*second}) {
        EXPECT_EQ(db::query_value<std::int64_t>(*c, "PRAGMA busy_timeout"), 5000);
        EXPECT_EQ(db::query_value<std::int64_t>(*c, "PRAGMA foreign_keys"), 1);
    }
}

TEST(DatabaseOpen, RelativeFileColonNameIsAPlainFile) {
    kestrova::test::TempDir dir;
    auto old = std::filesystem::current_path();
    // The working directory is switched so the relative name is created inside the temporary
    // directory; the URI-like name is taken as a literal file name, so mode=ro has no effect and a
    // table can be created.
    std::filesystem::current_path(dir.path());
    auto c = db::open("file:shop.db?mode=ro");
    // Restored before any ASSERT, so a failing check cannot leave the process in the temporary
    // directory.
    std::filesystem::current_path(old);
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(db::execute(*c, "CREATE TABLE x(a)"));
    EXPECT_TRUE(std::filesystem::exists(dir / "file:shop.db?mode=ro"));
}

TEST(DatabaseOpen, FailureNamesThePath) {
    kestrova::test::TempDir dir;
    // The parent directory does not exist; the error puts the path in front of SQLite's own text.
    auto p = dir / "missing" / "db.sqlite3";
    auto c = db::open(p);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "opening " + p.string() + ": unable to open database file");
}

TEST(DatabaseOpen, NonDatabaseFileFailsWithSqliteText) {
    kestrova::test::TempDir dir;
    std::ofstream(dir / "junk.sqlite3") << std::string(4096, 'x');
    auto c = db::open(dir / "junk.sqlite3");
    // open does not look at the file's content, so the bad file only fails at the first statement,
    // with SQLite's message passed through unchanged.
    ASSERT_TRUE(c) << c.error();
    auto r = db::execute_batch(*c, "CREATE TABLE IF NOT EXISTS a(b)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "file is not a database");
}

TEST_F(DatabaseTest, NumberedParametersBindTypedValues) {
    // Parameters bind by their number, not their place in the list: "a" goes to ?1, so the result
    // is "ba".
    EXPECT_EQ(db::query_value<std::string>(conn, "SELECT ?2 || ?1", {"a", std::string("b")}), "ba");
    // An empty optional binds as NULL and an empty Blob still binds as a blob, as typeof(b) shows.
    // execute returns the changed-row count 1, and the new id 3 comes from last_insert_rowid.
    auto id = db::execute(conn, "INSERT INTO t(i, r, s, b) VALUES (?1, ?2, ?3, ?4)",
                          {std::int64_t{-9'000'000'000'000'000'000}, 0.125,
                           std::optional<std::string>(), db::Blob{}});
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, 1);
    std::int64_t rowid = db::last_insert_rowid(conn);
    EXPECT_EQ(rowid, 3);
    auto row = db::query_row(
        conn, "SELECT i, r, s, typeof(b) FROM t WHERE id = ?1", {rowid},
        [](const db::Row& r) -> Result<std::tuple<std::int64_t, double, bool, std::string>> {
            auto i = r.get<std::int64_t>(0);
            auto d = r.get<double>(1);
            auto s = r.get<std::optional<std::string>>(2);
            auto b = r.get<std::string>(3);
            if (!i || !d || !s || !b) return kestrova::fail("read");
            return std::tuple{*i, *d, s->has_value(), *b};
        });
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(*row, std::make_tuple(std::int64_t{-9'000'000'000'000'000'000}, 0.125, false,
                                    std::string("blob")));
    EXPECT_EQ(db::query_value<bool>(conn, "SELECT ?1", {true}), true);
}

TEST_F(DatabaseTest, ExecuteReturnsChangedRows) {
    // execute yields changed rows: 2 when both seeded rows match, 0 when none do; a statement that
    // returns rows is refused.
    EXPECT_EQ(db::execute(conn, "UPDATE t SET s = 'x'"), 2);
    EXPECT_EQ(db::execute(conn, "UPDATE t SET s = 'y' WHERE id = ?1", {99}), 0);
    auto rows = db::execute(conn, "SELECT * FROM t");
    EXPECT_FALSE(rows);
}

TEST_F(DatabaseTest, ParameterAndStatementMistakesAreErrors) {
    // Two values for one placeholder are refused. A second statement after the semicolon is
    // refused rather than run, so the DELETE never happens, but a trailing comment is accepted.
    auto many = db::execute(conn, "UPDATE t SET s = ?1", {"a", "b"});
    ASSERT_FALSE(many);
    EXPECT_NE(many.error().find("Got 2, needed 1"), std::string::npos) << many.error();
    EXPECT_FALSE(db::execute(conn, "UPDATE t SET s = 'a'; DELETE FROM t"));
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(db::execute(conn, "UPDATE t SET s = 'a'; -- trailing comment"));
    auto bad = db::execute(conn, "SELECT nope FROM t");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no such column: nope");
}

TEST_F(DatabaseTest, ColumnReadsAreStrict) {
    // The tag argument only carries the requested type T into the row read.
    auto read = [&](int col, std::int64_t id, auto tag) {
        using T = decltype(tag);
        return db::query_row(conn, "SELECT i, r, s, b FROM t WHERE id = ?1", {id},
                             [&](const db::Row& r) { return r.get<T>(col); });
    };
    // Accepted reads.
    EXPECT_EQ(read(0, 1, std::int64_t{}), 7);
    // An integer column may be read as double.
    EXPECT_EQ(read(0, 1, double{}), 7.0);
    EXPECT_EQ(read(1, 1, double{}), 2.5);
    EXPECT_EQ(read(2, 1, std::string{}), "seven");
    EXPECT_EQ(read(3, 1, db::Blob{}), (db::Blob{1, 2}));
    EXPECT_EQ(read(0, 2, std::optional<std::int64_t>{}), std::nullopt);
    // A narrow integer type is accepted when the value fits.
    EXPECT_EQ(read(0, 1, std::int8_t{}), 7);
    EXPECT_EQ(read(2, 1, db::Value{}), db::Value(std::string("seven")));

    // Refused reads: each error names the column and both types.
    auto as_text = [&](int col, std::int64_t id) { return read(col, id, std::string{}); };
    auto as_int = [&](int col, std::int64_t id) { return read(col, id, std::int64_t{}); };
    EXPECT_EQ(as_text(0, 1).error(), "Column 0 (i) holds integer, not text");
    EXPECT_EQ(as_text(3, 1).error(), "Column 3 (b) holds blob, not text");
    EXPECT_EQ(as_int(0, 2).error(), "Column 0 (i) holds null, not an integer");
    EXPECT_EQ(as_int(1, 1).error(), "Column 1 (r) holds real, not an integer");
    EXPECT_EQ(as_int(2, 1).error(), "Column 2 (s) holds text, not an integer");
    EXPECT_EQ(read(2, 2, double{}).error(), "Column 2 (s) holds null, not a number");
    EXPECT_EQ(as_int(7, 1).error(), "No column at index 7");
    // An optional only excuses NULL; the real 2.5 is still refused as an integer.
    EXPECT_FALSE(read(1, 1, std::optional<std::int64_t>{}));
    // Out-of-range narrowing fails: 256 exceeds uint8_t, and -2147483649 is one below the int32_t
    // minimum.
    EXPECT_FALSE(db::query_value<std::uint8_t>(conn, "SELECT 256"));
    EXPECT_FALSE(db::query_value<std::int32_t>(conn, "SELECT -2147483649"));
}

TEST_F(DatabaseTest, SingleRowQueryWithoutRow) {
    // query_value needs a row. With query_rows, one failing mapper call fails the whole result:
    // row 2's NULL i cannot be read as int64_t.
    auto r = db::query_value<std::int64_t>(conn, "SELECT i FROM t WHERE id = ?1", {42});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Query returned no rows");
    auto rows = db::query_rows(conn, "SELECT id FROM t ORDER BY id", {},
                               [](const db::Row& r) { return r.get<std::int64_t>(0); });
    EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 2}));
    auto failing = db::query_rows(conn, "SELECT i FROM t ORDER BY id", {},
                                  [](const db::Row& r) { return r.get<std::int64_t>(0); });
    EXPECT_FALSE(failing);
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
    {
        // Leaving the block without commit rolls back the DELETE, so both rows remain.
        auto tx = db::Transaction::begin(conn);
        ASSERT_TRUE(tx);
        EXPECT_TRUE(db::in_transaction(conn));
        ASSERT_TRUE(db::execute(conn, "DELETE FROM t"));
    }
    EXPECT_FALSE(db::in_transaction(conn));
    EXPECT_EQ(count(), 2);

    // Row 2 still exists, so inserting id 2 breaks the key. with_transaction rolls back the
    // earlier delete of row 1 too and returns SQLite's constraint text.
    auto failed = db::with_transaction(conn, [&]() -> Result<void> {
        if (auto r = db::execute(conn, "DELETE FROM t WHERE id = 1"); !r)
            return kestrova::fail(r.error());
        if (auto r = db::execute(conn, "INSERT INTO t(id) VALUES (2)"); !r)
            return kestrova::fail(r.error());
        return kestrova::ok();
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "UNIQUE constraint failed: t.id");
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(db::in_transaction(conn));

    auto done = db::with_transaction(
        conn, [&] { return db::execute(conn, "DELETE FROM t WHERE id = 1"); },
        db::Begin::immediate);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, NestedTransactionIsASavepoint) {
    auto outer = db::Transaction::begin(conn);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(db::execute(conn, "DELETE FROM t WHERE id = 1"));
    {
        // A begin inside an open transaction gives a nested one; its rollback undoes only row 2's
        // delete, and the outer transaction stays open.
        auto inner = db::Transaction::begin(conn);
        ASSERT_TRUE(inner);
        EXPECT_TRUE(inner->nested());
        ASSERT_TRUE(db::execute(conn, "DELETE FROM t WHERE id = 2"));
    }  // inner rolled back alone
    EXPECT_TRUE(db::in_transaction(conn));
    EXPECT_EQ(count(), 1);
    // Committing the inner unit only releases a savepoint; the rows become 2 and 5 for good when
    // the outer commits.
    auto committed = db::with_transaction(
        conn, [&] { return db::execute(conn, "INSERT INTO t(id) VALUES (5)"); });
    ASSERT_TRUE(committed);
    ASSERT_TRUE(outer->commit());
    EXPECT_FALSE(db::in_transaction(conn));
    EXPECT_EQ(db::query_rows(conn, "SELECT id FROM t ORDER BY id", {},
                             [](const db::Row& r) { return r.get<std::int64_t>(0); }),
              (std::vector<std::int64_t>{2, 5}));

    // An outer transaction that rolls back takes the released savepoint's work with it.
    {
        // o goes out of scope uncommitted, so the DELETE released inside it is undone and both
        // rows return.
        auto o = db::Transaction::begin(conn);
        ASSERT_TRUE(db::with_transaction(conn, [&] { return db::execute(conn, "DELETE FROM t"); }));
    }
    EXPECT_EQ(count(), 2);
}

TEST_F(DatabaseTest, CommitWaitsForAReaderOnAnotherConnection) {
    auto reader = db::open(dir / "test.sqlite3");
    ASSERT_TRUE(reader);
    auto rtx = db::Transaction::begin(*reader);
    ASSERT_TRUE(rtx);
    // The read inside the open transaction takes the shared lock that blocks the writer's commit.
    ASSERT_EQ(db::query_value<std::int64_t>(*reader, "SELECT COUNT(*) FROM t"),
              2);  // holds a shared lock

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(rtx->commit());
    });
    // The commit waits for the reader, which commits after 200 ms; this succeeds because each
    // connection has the 5000 ms busy timeout checked above.
    auto write = db::with_transaction(
        conn, [&] { return db::execute(conn, "INSERT INTO t(id) VALUES (9)"); });
    release.join();
    ASSERT_TRUE(write) << write.error();
    EXPECT_EQ(count(), 3);
}

}  // namespace
