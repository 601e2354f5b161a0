// The database screen's commands through the dispatcher on a real database file: the table
// browser's paging and filter, typing of edited values, the row editor, the SQL console (and
// what it must not leave open on the shared connection), and the fresh start with its backup.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "../commands/support.h"
#include "admin/database_commands.h"
#include "db/table_editor.h"
#include "platform/opener.h"
#include "support/json_literal.h"

using namespace kestrova;
using kestrova::test::Backend;
using kestrova::test::Event;
using kestrova::test::J;

namespace {

// Writes the text as a JSON string through the project's own writer, so quotes in table names and
// filters reach the command escaped, as the table named we"ird needs.
std::string q(std::string_view text) {
    std::string out;
    json::write_value(out, std::string(text));
    return out;
}

// Builds the db_browse argument object; the page goes in as a bare number, so negative and
// past-the-end pages can be asked for.
std::string browse(std::string_view table, std::string_view filter, std::int64_t page) {
    return "{\"table\":" + q(table) + ",\"filter\":" + q(filter) +
           ",\"page\":" + std::to_string(page) + "}";
}

// A Backend with an extra table nums whose columns cover an integer key, TEXT, INT, REAL and one
// with no declared type; the events its setup caused are dropped so each test starts from an empty
// record.
struct Db : Backend {
    Db() {
        exec("CREATE TABLE nums(id INTEGER PRIMARY KEY, label TEXT, n INT, r REAL, raw);");
        shell->take();
    }

    // Replaces the table's rows with ids 1 to rows, labelled 'row 1', 'row 2' and so on, with n, r
    // and raw left NULL; zero returns after the delete because the recursive query would still
    // yield the row i = 1.
    void fill_nums(int rows) {
        exec("DELETE FROM nums;");
        if (rows == 0) return;
        exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
             std::to_string(rows) + ") INSERT INTO nums(id, label) SELECT i, 'row ' || i FROM k;");
    }

    // A failed query fails the test and gives -1, which no expected count in these tests equals.
    std::int64_t count(std::string_view sql) {
        auto n = db::query_value<std::int64_t>(core().db, sql, {});
        EXPECT_TRUE(n) << (n ? "" : n.error());
        return n.value_or(-1);
    }

    // Takes every recorded event, so each call sees only the events since the previous take, and
    // reports whether one of them was pos-changed.
    bool pos_changed() {
        for (const auto& e : shell->take())
            if (e.name == "pos-changed") return true;
        return false;
    }
};

// Traced at 100 rows a page: 250 rows asked for page -5 give page 0 from rowid 1; page 9 clamps to
// the last page 2, holding 50 rows from rowid 201; 101 rows put row 101 alone on page 1; an empty
// table stays on page 0 with no rows.
TEST(TableBrowser, PagesClampToTheMatchingRows) {
    Db b;
    // Rows in the table, page asked, page the reply names, rows returned and the rowid of the
    // first of them.
    struct Case {
        int rows;
        std::int64_t asked;
        std::int64_t page;
        std::size_t returned;
        std::int64_t first_rowid;
    };
    const std::vector<Case> cases = {
        {0, 3, 0, 0, 0},     {250, -5, 0, 100, 1}, {250, 9, 2, 50, 201},
        {100, 1, 0, 100, 1}, {101, 1, 1, 1, 101},
    };
    for (const auto& c : cases) {
        b.fill_nums(c.rows);
        auto page = b.ok("db_browse", browse("nums", "", c.asked));
        SCOPED_TRACE(std::to_string(c.rows) + " rows, page " + std::to_string(c.asked));
        EXPECT_EQ(page["total"].get<std::int64_t>(), c.rows);
        EXPECT_EQ(page["page"].get<std::int64_t>(), c.page);
        EXPECT_EQ(page["page_size"].get<std::int64_t>(), 100);
        ASSERT_EQ(page["rows"].size(), c.returned);
        ASSERT_EQ(page["rowids"].size(), c.returned);
        if (c.returned) {
            EXPECT_EQ(page["rowids"][0].get<std::int64_t>(), c.first_rowid);
        }
    }
    // Browsing only reads, so it never asks the page to reload.
    EXPECT_FALSE(b.pos_changed());
}

TEST(TableBrowser, FilterColumnsCellsAndNames) {
    Db b;
    // The rows hold a blob, a NULL and a real whose shortest exact text needs 17 digits; the
    // second table's name contains a double quote, so the table name must be quoted as an
    // identifier.
    b.exec(
        "INSERT INTO nums VALUES (1, 'axb', -7, 22.0, x'010203'), (2, 'abc', NULL, 9.5, NULL),"
        " (3, 'zzz', 1, 0.30000000000000004, NULL);"
        "CREATE TABLE \"we\"\"ird\"(v);"
        "INSERT INTO \"we\"\"ird\" VALUES ('q');");
    struct Case {
        std::string filter;
        std::vector<std::int64_t> rowids;
    };
    // A filter of blanks matches every row, so it is trimmed; a_b matches axb, so the underscore
    // matches any one character; ABC matches abc, so case is ignored; ' 9.5 ' matches row 2
    // through the text of its real column; % matches every row.
    for (const auto& c : std::vector<Case>{
             {"   ", {1, 2, 3}}, {"a_b", {1}}, {"ABC", {2}}, {" 9.5 ", {2}}, {"%", {1, 2, 3}}}) {
        auto page = b.ok("db_browse", browse("nums", c.filter, 0));
        std::vector<std::int64_t> got;
        for (std::size_t i = 0; i < page["rowids"].size(); ++i)
            got.push_back(page["rowids"][i].get<std::int64_t>());
        EXPECT_EQ(got, c.rowids) << "filter " << c.filter;
    }
    // A declared type that is empty is sent as an empty decl; the real 22.0 is shown as 22 and a
    // blob as its size with blob set.
    auto all = b.call("db_browse", browse("nums", "", 0));
    ASSERT_TRUE(all && all->ok);
    // Member order is the reply's own: compare the text.
    const std::string& text = all->text;
    for (const char* part :
         {R"({"name":"raw","decl":"","pk":false,"notnull":false})",
          R"({"name":"id","decl":"INTEGER","pk":true,"notnull":false})",
          R"([{"text":"1","null":false,"blob":false},{"text":"axb","null":false,"blob":false},)"
          R"({"text":"-7","null":false,"blob":false},{"text":"22","null":false,"blob":false},)"
          R"({"text":"<blob 3 bytes>","null":false,"blob":true}])",
          R"("rowids":[1,2,3],"total":3,"page":0,"page_size":100})"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    auto page = J(text);
    // NULL comes back as empty text with null set, which is how the page tells it from an empty
    // string.
    EXPECT_EQ(page["rows"][1][2], J(R"({"text":"","null":true,"blob":false})"));
    // The real keeps all 17 digits rather than a rounded form.
    EXPECT_EQ(page["rows"][2][3]["text"].get<std::string>(), "0.30000000000000004");

    EXPECT_EQ(b.ok("db_browse", browse("we\"ird", "", 0))["rows"][0][0]["text"].get<std::string>(),
              "q");
    // A name that is not a user table is refused with one message, whether it is absent, SQLite's
    // own catalogue or any other name.
    for (const char* missing : {"Products", "sqlite_master", "nums_view"}) {
        auto a = b.call("db_browse", browse(missing, "", 0));
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, std::string("unknown table ") + missing);
    }
}

TEST(TableBrowser, TablesAreCountedInByteOrderWithoutSqlitesOwn) {
    Db b;
    // AUTOINCREMENT makes SQLite create its sqlite_sequence table, which the list must leave out.
    b.exec(
        "CREATE TABLE Zeta(a); CREATE TABLE auto_ids(id INTEGER PRIMARY KEY AUTOINCREMENT);"
        "INSERT INTO auto_ids DEFAULT VALUES; INSERT INTO Zeta VALUES (1), (2);");
    auto tables = b.ok("db_tables");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        names.push_back(tables[i]["name"].get<std::string>());
        if (names.back() == "Zeta") {
            EXPECT_EQ(tables[i]["rows"].get<std::int64_t>(), 2);
        }
    }
    // Byte order puts capitals before lower case, which is why Zeta comes first ahead of the
    // lower-case names.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "Zeta");
    for (const auto& n : names) EXPECT_NE(n.rfind("sqlite_", 0), 0u) << n;
    EXPECT_FALSE(b.pos_changed());
}

// From the cases: a declared type containing INT gives an integer only for a whole number that
// fits in 64 bits, after trimming blanks and taking a sign, and keeps anything else as text;
// FLOATING POINT contains INT, so 3.5 stays text; REAL or DOUBLE give an integer for 3 and a
// double for 3.5 or 1e3; a comma, hex, empty or blank input stays text; TEXT or no declared type
// keep the input, so 007 keeps its zeros.
TEST(TableEditor, ValuesAreTypedByTheDeclaredType) {
    struct Case {
        std::string input;
        std::string decl;
        db::Value want;
    };
    const std::vector<Case> cases = {
        {"42", "INTEGER", std::int64_t{42}},
        {" 42 ", "int", std::int64_t{42}},
        {"4.2", "INTEGER", std::string("4.2")},
        {"-0", "INTEGER", std::int64_t{0}},
        {"+7", "BIGINT", std::int64_t{7}},
        {"99999999999999999999", "INTEGER", std::string("99999999999999999999")},
        {"3.5", "FLOATING POINT", std::string("3.5")},  // "INT" is tested first
        {"3", "REAL", std::int64_t{3}},
        {"3.5", "REAL", 3.5},
        {"1e3", "DOUBLE", 1000.0},
        {"3,5", "REAL", std::string("3,5")},
        {"0x10", "REAL", std::string("0x10")},
        {"", "REAL", std::string("")},
        {"  ", "NUMERIC", std::string("  ")},
        {"007", "TEXT", std::string("007")},
        {"5", "", std::string("5")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::sql_value_for_decl(c.input, c.decl), c.want) << c.input << " " << c.decl;
    // Under a DECIMAL declaration the text -Infinity comes back as a negative double.
    auto inf = db::sql_value_for_decl("-Infinity", "DECIMAL(10,2)");
    ASSERT_TRUE(std::holds_alternative<double>(inf));
    EXPECT_LT(std::get<double>(inf), 0);
}

TEST(TableEditor, InsertUpdateDeleteAndTheirRefusals) {
    Db b;
    auto insert = [&](std::string fields) {
        return b.call("db_insert_row", R"({"table":"nums","fields":)" + fields + "}");
    };
    // A field whose value is empty is dropped before its column is checked, so the unknown column
    // passes here and the insert runs with no columns; the reply is JSON null.
    auto a = insert(R"([{"column":"label","value":""},{"column":"nope","value":""}])");
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums WHERE label IS NULL"), 1);  // DEFAULT VALUES
    EXPECT_TRUE(b.pos_changed());

    // The same unknown column with a value is refused before anything is written.
    a = insert(R"([{"column":"label","value":"x"},{"column":"nope","value":"1"}])");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "unknown column nope");
    EXPECT_FALSE(b.pos_changed());  // nothing changed: Core was not reloaded
    // Column names are matched with their case, so LABEL is not label.
    a = insert(R"([{"column":"LABEL","value":"x"}])");
    EXPECT_EQ(a->text, "unknown column LABEL");
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums"), 1);

    // n gets ' 42 ' stored as an integer, r gets 3 equal to 3.0, and raw gets JSON null stored as
    // SQL NULL.
    a = insert(R"([{"column":"id","value":"7"},{"column":"n","value":" 42 "},)"
               R"({"column":"r","value":"3"},{"column":"raw","value":null}])");
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums WHERE id = 7 AND typeof(n) = 'integer' AND n = "
                      "42 AND r = 3.0 AND raw IS NULL"),
              1);
    // A duplicate key is refused with SQLite's own constraint message in the reply.
    a = insert(R"([{"column":"id","value":"7"}])");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("UNIQUE constraint failed"), std::string::npos) << a->text;

    // Unlike an insert, an update stores an empty value as an empty string, and 4.2 in an INT
    // column stays text.
    a = b.call("db_update_row",
               R"({"table":"nums","rowid":7,"fields":[{"column":"label","value":""},)"
               R"({"column":"n","value":"4.2"}]})");
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums WHERE id = 7 AND label = '' AND n = '4.2'"), 1);
    // An update with no fields and one of a rowid that does not exist both succeed and still send
    // pos-changed.
    for (const char* args :
         {R"({"table":"nums","rowid":7,"fields":[]})",
          R"({"table":"nums","rowid":999,"fields":[{"column":"n","value":"1"}]})"}) {
        a = b.call("db_update_row", args);
        ASSERT_TRUE(a && a->ok) << a->text;
        EXPECT_TRUE(b.pos_changed());
    }
    a = b.call("db_update_row", R"({"table":"nope","rowid":7,"fields":[]})");
    EXPECT_EQ(a->text, "unknown table nope");

    // Deleting a rowid that does not exist also succeeds.
    EXPECT_TRUE(b.call("db_delete_row", R"({"table":"nums","rowid":999})")->ok);
    EXPECT_TRUE(b.call("db_delete_row", R"({"table":"nums","rowid":7})")->ok);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums WHERE id = 7"), 0);
}

// Deleting a product from the products table removes its line from the cart held in Core, so after
// an edit the core's state follows the database.
TEST(TableEditor, EditsBringCoreBackInLine) {
    Db b;
    b.exec(
        "DELETE FROM products; INSERT INTO products(id, name, barcode, price, stock) VALUES "
        "(1, 'Coffee', 'C-1', 250, 10), (2, 'Tea', 'T-1', 300, 4);");
    b.ok("cart_add", R"({"product_id":1})");
    b.ok("cart_add", R"({"product_id":2})");
    ASSERT_EQ(b.core().pos.cart.size(), 2u);
    b.shell->take();
    auto a = b.call("db_delete_row", R"({"table":"products","rowid":1})");
    ASSERT_TRUE(a && a->ok) << a->text;
    ASSERT_EQ(b.core().pos.cart.size(), 1u);
    EXPECT_EQ(b.core().pos.cart[0].product_id, 2);
    EXPECT_TRUE(b.pos_changed());

    // The language stored in settings applies to the messages that follow.
    auto row = db::query_value<std::int64_t>(
        b.core().db, "SELECT rowid FROM settings WHERE key = 'language'", {});
    std::string rowid = row ? std::to_string(*row) : "";
    // If settings has no language row, one is added so the row editor has a row to change.
    if (!row) {
        b.exec("INSERT INTO settings(key, value) VALUES ('language', 'en');");
        rowid = std::to_string(b.count("SELECT rowid FROM settings WHERE key = 'language'"));
    }
    // With the language changed through the row editor, the refusal that follows is the message
    // expected for the stored language.
    a = b.call("db_update_row", R"({"table":"settings","rowid":)" + rowid +
                                    R"(,"fields":[{"column":"value","value":"sl"}]})");
    ASSERT_TRUE(a && a->ok) << a->text;
    a = b.call("data_reset", R"({"confirm":"nope"})");
    EXPECT_EQ(a->text, "Za potrditev vpišite IZBRIŠI");
}

// Sends text to db_sql; rows also requires success and parses the reply.
struct Console : Db {
    test::Answer sql(std::string_view text) {
        auto a = call("db_sql", "{\"sql\":" + q(text) + "}");
        EXPECT_TRUE(a);
        return a.value_or(test::Answer{});
    }
    json::Json rows(std::string_view text) {
        auto a = sql(text);
        EXPECT_TRUE(a.ok) << text << ": " << a.text;
        return J(a.text);
    }
};

TEST(SqlConsole, GridsCountsAndBatches) {
    Console b;
    // 1001 rows: a grid holds at most 1000, and truncated is set only when more rows exist, so
    // exactly 1000 matches are not truncated.
    b.fill_nums(1001);
    auto r = b.rows("SELECT id FROM nums WHERE id <= 1000");
    EXPECT_EQ(r["rows"].size(), 1000u);
    EXPECT_FALSE(r["truncated"].get<bool>());
    EXPECT_TRUE(r["changes"].is_null());
    r = b.rows("SELECT id AS k, label FROM nums");
    EXPECT_EQ(r["rows"].size(), 1000u);
    EXPECT_TRUE(r["truncated"].get<bool>());
    // Column names come from the aliases, and a query that matches nothing still reports its
    // columns.
    EXPECT_EQ(r["columns"], J(R"(["k","label"])"));
    r = b.rows("SELECT id, n FROM nums WHERE 0");
    EXPECT_EQ(r["columns"], J(R"(["id","n"])"));
    EXPECT_EQ(r["rows"].size(), 0u);
    b.shell->take();

    struct Case {
        std::string sql;
        std::int64_t changes;
    };
    // The count is the last statement's: 5 then 2 rows give 2; a batch of SELECTs and a CREATE
    // TABLE change no rows, so the 2 left by the UPDATE before stands, as SQLite keeps the last
    // count; trailing blanks, a semicolon and a comment still make one statement.
    for (const auto& c : std::vector<Case>{
             {"UPDATE nums SET n = 1 WHERE id <= 3", 3},
             {"  UPDATE nums SET n = 2 WHERE id <= 4;  \n", 4},
             {"UPDATE nums SET n = 3 WHERE id <= 5; UPDATE nums SET n = 4 WHERE id <= 2", 2},
             {"SELECT 1; SELECT 2", 2},  // a batch: no rows, the last count
             {"CREATE TABLE t2(a)", 2},
             {"UPDATE nums SET n = 5 WHERE id = 1; -- done", 1},
         }) {
        auto got = b.rows(c.sql);
        EXPECT_EQ(got["changes"].get<std::int64_t>(), c.changes) << c.sql;
        EXPECT_EQ(got["rows"].size(), 0u);
        EXPECT_EQ(got["columns"].size(), 0u);
        // Every answer without a grid sends pos-changed, even a batch of SELECTs.
        EXPECT_TRUE(b.pos_changed()) << c.sql;
    }
    // A statement with RETURNING answers as a grid; ms is copied from the reply itself because the
    // time taken varies.
    auto ret = b.sql("DELETE FROM nums WHERE id > 999 RETURNING id");
    EXPECT_EQ(
        ret.text,
        R"({"columns":["id"],"rows":[[{"text":"1000","null":false,"blob":false}],)"
        R"([{"text":"1001","null":false,"blob":false}]],"changes":null,"truncated":false,"ms":)" +
            std::to_string(J(ret.text)["ms"].get<std::int64_t>()) + "}");
    EXPECT_FALSE(b.pos_changed());  // a grid never reloads, even after RETURNING
    r = J(ret.text);
    EXPECT_TRUE(r["changes"].is_null());
}

TEST(SqlConsole, ErrorsSayWhatAndWhere) {
    Console b;
    struct Case {
        std::string sql;
        std::string error;
    };
    // An error names the SQLite message, the statement and the byte offset of the failing token,
    // as nocol starting at offset 7; parameters, whether ? or :a, are never bound, and a statement
    // that is only a comment is empty.
    for (const auto& c : std::vector<Case>{
             {"SELEC 1", "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
             {"SELECT nocol FROM nums",
              "no such column: nocol in SELECT nocol FROM nums at offset 7"},
             {"SELECT * FROM nums WHERE id = ?",
              "Wrong number of parameters passed to query. Got 0, needed 1"},
             {"UPDATE nums SET n = :a",
              "Wrong number of parameters passed to query. Got 0, needed 1"},
             {"-- only a comment", "Statement is empty"},
         }) {
        auto a = b.sql(c.sql);
        EXPECT_FALSE(a.ok) << c.sql;
        EXPECT_EQ(a.text, c.error);
        EXPECT_FALSE(b.pos_changed()) << c.sql;
    }
    // A failing batch keeps what ran before the failure.
    auto a = b.sql("INSERT INTO nums(id) VALUES (1); INSERT INTO nums(id) VALUES (1)");
    EXPECT_FALSE(a.ok);
    // The first insert stayed; the second failed on the duplicate key.
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums"), 1);
}

TEST(SqlConsole, LeavesTheConnectionAsItFoundIt) {
    Console b;
    // A lone BEGIN would leave a transaction open on the shared connection, so it is refused and
    // rolled back.
    auto a = b.sql("BEGIN");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text.find("rolled back"), std::string::npos) << a.text;
    EXPECT_FALSE(db::in_transaction(b.core().db));

    // The open transaction is rolled back with its insert, leaving the table empty.
    a = b.sql("BEGIN; INSERT INTO nums(id) VALUES (5)");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums"), 0);  // rolled back with the transaction

    // A batch that closes its own transaction is accepted.
    EXPECT_TRUE(b.sql("BEGIN; INSERT INTO nums(id) VALUES (6); COMMIT").ok);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM nums"), 1);

    for (const char* p :
         {"PRAGMA foreign_keys = OFF", "PRAGMA query_only = 1", "PRAGMA journal_mode = WAL",
          "PRAGMA synchronous = OFF", "PRAGMA defer_foreign_keys = 1", "PRAGMA busy_timeout = 1"})
        (void)b.sql(p);
    EXPECT_EQ(b.count("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(b.count("PRAGMA query_only"), 0);
    EXPECT_EQ(b.count("PRAGMA synchronous"), 2);
    EXPECT_EQ(b.count("PRAGMA defer_foreign_keys"), 0);
    EXPECT_EQ(b.count("PRAGMA busy_timeout"), db::busy_timeout_ms);
    auto mode = db::query_value<std::string>(b.core().db, "PRAGMA journal_mode", {});
    EXPECT_EQ(mode.value_or(""), "delete");
    // A write after all that still works.
    EXPECT_TRUE(
        b.call("db_insert_row", R"({"table":"nums","fields":[{"column":"id","value":"8"}]})")->ok);
}

// The fresh start's clock held at one second: a backup name a test occupies is then the one the
// reset takes, however slow the machine.
struct FixedResetTime {
    // The time is read once, so the test and the reset agree on it; the destructor passes 0 to
    // set_reset_time when the object goes.
    const std::time_t at = std::time(nullptr);
    FixedResetTime() { set_reset_time(at); }
    ~FixedResetTime() { set_reset_time(0); }
    FixedResetTime(const FixedResetTime&) = delete;
    FixedResetTime& operator=(const FixedResetTime&) = delete;
};

// Two products, one with stock -4, two sales with one sale line, a posted goods received note and
// a draft write-off, with the setup's events dropped.
struct Reset : Db {
    Reset() {
        exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock) VALUES (1, 'Coffee', 'C-1', "
            "250, 10),"
            " (2, 'Tea', 'T-1', 300, -4);"
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid,"
            " change_due, payment_method, created_at) VALUES (1, 'R-1', 'x', 100, 0, 22, 122, 122, "
            "0,"
            " 'Cash', '2026-01-01 10:00:00'), (2, 'R-2', 'x', 100, 0, 22, 122, 122, 0, 'Cash',"
            " '2026-01-01 11:00:00');"
            "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal) VALUES"
            " (1, 1, 'Coffee', 250, 1, 250);"
            "INSERT INTO grn(id, number, date, status) VALUES (1, '2026-0001', '2026-01-02', "
            "'posted');"
            "INSERT INTO writeoff(id, number, date, status) VALUES (1, '2026-0001', '2026-01-02', "
            "'draft');");
        shell->take();
    }
    std::filesystem::path backups() const { return dir / "backups"; }
    std::vector<std::filesystem::path> backup_files() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        // A missing backups folder gives an empty list through the error code instead of an
        // exception.
        for (const auto& e : std::filesystem::directory_iterator(backups(), ec))
            out.push_back(e.path());
        return out;
    }
};

// Runs the sqlite3 command-line tool through the shell on the file, capturing output and errors
// together; the SQL sits inside double quotes, so it must contain none, and a failed popen gives
// an empty string.
std::string sqlite3_tool(const std::filesystem::path& file, const std::string& sql) {
    std::string cmd = "sqlite3 '" + file.string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(DataReset, TheWordOfTheCurrentLanguageOnly) {
    Reset b;
    // Lower case, the other language's word and added punctuation are all refused, with no backup
    // taken and no sale deleted.
    for (const char* word : {"delete", "IZBRIŠI", "DELETE!"}) {
        auto a = b.call("data_reset", "{\"confirm\":" + q(word) + "}");
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, "Type DELETE to confirm");
    }
    EXPECT_TRUE(b.backup_files().empty());
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM sales"), 2);
    // With the interface language set to 1 the English word is refused and that language's word is
    // accepted, its surrounding blanks trimmed.
    ui_language.store(1);
    auto a = b.call("data_reset", R"({"confirm":"DELETE"})");
    EXPECT_EQ(a->text, "Za potrditev vpišite IZBRIŠI");
    a = b.call("data_reset", R"({"confirm":" IZBRIŠI "})");
    EXPECT_TRUE(a->ok) << a->text;
}

TEST(DataReset, BacksUpWholeThenDeletesTheDocuments) {
    Reset b;
    b.ok("cart_add", R"({"product_id":1})");
    b.core().pos.customer_id = 1;
    b.shell->take();
    auto a = b.call("data_reset", R"({"confirm":"  DELETE "})");
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    const std::string path = J(a->text).get<std::string>();
    const auto files = b.backup_files();
    ASSERT_EQ(files.size(), 1u);  // no temporary file left beside it
    EXPECT_EQ(files[0].string(), path);
    EXPECT_EQ(files[0].filename().string().rfind("kestrova-before-reset-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The backup is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    EXPECT_EQ(sqlite3_tool(path, "PRAGMA integrity_check"), "ok\n");
    // The backup holds the data before the reset: 2 sales, 1 note, and stock 10 plus -4 giving 6.
    EXPECT_EQ(sqlite3_tool(path,
                           "SELECT (SELECT COUNT(*) FROM sales) || ' ' || (SELECT COUNT(*) "
                           "FROM grn) || ' ' || (SELECT SUM(stock) FROM products)"),
              "2 1 6\n");
    for (const char* t : {"sales", "sale_items", "grn", "writeoff", "invoices"})
        EXPECT_EQ(b.count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
    // Both products remain with their prices, their stock set to 0.
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM products WHERE stock = 0 AND price > 0"), 2);
    EXPECT_TRUE(b.core().pos.cart.empty());
    EXPECT_FALSE(b.core().pos.customer_id);
    const auto events = b.shell->take();
    ASSERT_GE(events.size(), 2u);
    // The toast comes before pos-changed and counts what was deleted.
    EXPECT_EQ(events[0].name, "toast");
    EXPECT_EQ(J(events[0].payload)["msg"].get<std::string>(),
              "Fresh start: 2 sales and 1 goods received notes deleted. Backup: " + path);
    EXPECT_EQ(events[1].name, "pos-changed");

    // A second reset in the same second would need the same name: it is refused, whole.
    b.exec(
        "INSERT INTO grn(id, number, date, status) VALUES (2, '2026-0002', '2026-01-02', "
        "'draft');");
    // A file already at this second's backup name makes the reset fail before deleting anything,
    // so the note added after the first reset remains.
    const FixedResetTime clock;
    std::ofstream(b.backups() / reset_backup_name(clock.at)) << "taken";
    a = b.call("data_reset", R"({"confirm":"DELETE"})");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text.rfind("Backup failed: ", 0), 0u) << a->text;
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM grn"), 1);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Documents already handed out, in every folder the fresh start moves.
struct ResetFiles : Reset {
    // Four documents, one in each folder the reset moves, each with its own content.
    const std::vector<std::pair<std::string, std::string>> docs{
        {"invoices/R-1.pdf", "%PDF-1.4 receipt R-1\n"},
        {"grn/2026-0001.pdf", "%PDF-1.4 goods received 2026-0001\n"},
        {"writeoff/2026-0001.pdf", "%PDF-1.4 write-off 2026-0001\n"},
        {"reports/stock_2026-01-02.pdf", "%PDF-1.4 stock report\n"}};

    ResetFiles() {
        // The opener returns success for any path; negative stock is allowed so that repeated
        // coffee sales are never refused for lack of stock.
        platform::set_opener([](const std::string&) -> Result<void> { return kestrova::ok(); });
        core().settings.allow_negative_stock = true;
        for (const auto& [rel, bytes] : docs) {
            std::filesystem::create_directories((dir / rel).parent_path());
            std::ofstream(dir / rel, std::ios::binary) << bytes;
        }
    }
    ~ResetFiles() { platform::set_opener({}); }

    // A counter sale of `coffees` coffees with its PDF; its receipt number.
    std::string sell(int coffees) {
        for (int i = 0; i < coffees; ++i) ok("cart_add", R"({"product_id":1})");
        auto r = ok("complete_sale", R"({"method":"Cash","tendered":"","output":"pdf"})");
        EXPECT_EQ(r["ok"], true) << r.dump();
        auto no = db::query_value<std::string>(core().db,
                                               "SELECT invoice_no FROM sales ORDER BY id DESC");
        return no ? *no : "";
    }

    // Every document where it was, byte for byte, and no folder of documents in `backups`.
    void expect_documents_in_place() {
        for (const auto& [rel, bytes] : docs) EXPECT_EQ(read_file(dir / rel), bytes) << rel;
        for (const auto& f : backup_files()) EXPECT_FALSE(std::filesystem::is_directory(f)) << f;
    }
};

TEST(DataReset, MovesTheDocumentsWholeIntoTheBackupsFolder) {
    ResetFiles b;
    ASSERT_EQ(b.sell(1), "PP1-BLAG1-1");
    const std::string sold = read_file(b.dir / "invoices" / "PP1-BLAG1-1.pdf");
    ASSERT_EQ(sold.rfind("%PDF-", 0), 0u);
    auto a = b.call("data_reset", R"({"confirm":"DELETE"})");
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    std::filesystem::path folder = J(a->text).get<std::string>();
    // Dropping the backup file's extension gives the folder the documents moved into.
    folder.replace_extension();  // named like the backup, beside it

    for (const auto& [rel, bytes] : b.docs) EXPECT_EQ(read_file(folder / rel), bytes) << rel;
    EXPECT_EQ(read_file(folder / "invoices" / "PP1-BLAG1-1.pdf"), sold);
    // No document folder is left in the data folder, and the moved folder is open to its owner
    // only.
    for (const char* sub : {"invoices", "grn", "writeoff", "reports"})
        EXPECT_FALSE(std::filesystem::exists(b.dir / sub)) << sub;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    // Without fiscal verification nothing was sent: the numbers start again, in a new file.
    ASSERT_EQ(b.sell(2), "PP1-BLAG1-1");
    const std::string again = read_file(b.dir / "invoices" / "PP1-BLAG1-1.pdf");
    EXPECT_EQ(again.rfind("%PDF-", 0), 0u);
    EXPECT_NE(again, sold);
    EXPECT_EQ(read_file(folder / "invoices" / "PP1-BLAG1-1.pdf"), sold);
}

TEST(DataReset, DocumentsThatCannotMoveRefuseTheWholeReset) {
    struct Case {
        const char* what;
        std::function<void(ResetFiles&)> arrange;
        std::function<void(ResetFiles&, const std::string&)> check;
    };
    // The clock is pinned so that the name a case occupies is the one the reset computes.
    const FixedResetTime clock;
    const std::vector<Case> cases{
        {"the backup's folder name is taken",
         [&](ResetFiles& b) {
             std::filesystem::create_directories(b.backups());
             std::filesystem::path taken = b.backups() / reset_backup_name(clock.at);
             // A file at the folder's path, the backup name without extension, makes creating the
             // folder fail with File exists, and the file is kept.
             std::ofstream(taken.replace_extension()) << "mine";
         },
         [&](ResetFiles& b, const std::string& error) {
             EXPECT_EQ(error.rfind("Backup failed: ", 0), 0u) << error;
             EXPECT_NE(error.find("File exists"), std::string::npos) << error;
             std::filesystem::path taken = b.backups() / reset_backup_name(clock.at);
             EXPECT_EQ(read_file(taken.replace_extension()), "mine");
         }},
        {"the deletion fails after the move",
         [](ResetFiles& b) {
             // The trigger makes the deletion fail after the documents were moved, and the checks
             // below require them back in place.
             b.exec(
                 "CREATE TRIGGER keep_writeoffs BEFORE DELETE ON writeoff "
                 "BEGIN SELECT RAISE(ABORT, 'write-offs are kept'); END;");
         },
         [](ResetFiles&, const std::string& error) { EXPECT_EQ(error, "write-offs are kept"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFiles b;
        c.arrange(b);
        auto a = b.call("data_reset", R"({"confirm":"DELETE"})");
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok);
        c.check(b, a->text);
        // In both cases the sales and the write-off remain and every document is where it was.
        EXPECT_EQ(b.count("SELECT COUNT(*) FROM sales"), 2);
        EXPECT_EQ(b.count("SELECT COUNT(*) FROM writeoff"), 1);
        b.expect_documents_in_place();
    }
    // A folder that may not leave the data folder stops the moves halfway (root may move it).
    if (::geteuid() != 0) {
        ResetFiles b;
        ::chmod((b.dir / "writeoff").c_str(), 0500);
        // The mode is restored right after the call, before any ASSERT can end the test, so the
        // folder can be cleaned up; with mode 0500 the write-off folder cannot be moved, and the
        // folders moved before it are put back.
        auto a = b.call("data_reset", R"({"confirm":"DELETE"})");
        ::chmod((b.dir / "writeoff").c_str(), 0700);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text.rfind("Backup failed: writeoff: ", 0), 0u) << a->text;
        EXPECT_EQ(b.count("SELECT COUNT(*) FROM sales"), 2);
        b.expect_documents_in_place();
    }
}

// Each of three conditions blocks the reset by itself: a sale marked pending, a sale id in
// fiscal_in_flight and an entry in pending_outputs; only with all three cleared does it run.
TEST(DataReset, RefusedWhileSalesWaitForTheTaxAuthority) {
    Reset b;
    const std::string refused =
        "Fresh start is not possible while sales wait for FURS confirmation";
    b.exec("UPDATE sales SET fiscal_status = 'pending' WHERE id = 2;");
    auto a = b.call("data_reset", R"({"confirm":"DELETE"})");
    EXPECT_EQ(a->text, refused);
    b.exec("UPDATE sales SET fiscal_status = 'ok' WHERE id = 2;");
    b.core().fiscal.fiscal_in_flight.insert(2);
    a = b.call("data_reset", R"({"confirm":"DELETE"})");
    EXPECT_EQ(a->text, refused);
    b.core().fiscal.fiscal_in_flight.clear();
    b.core().fiscal.pending_outputs[2] = {};
    a = b.call("data_reset", R"({"confirm":"DELETE"})");
    EXPECT_EQ(a->text, refused);
    // A refused reset takes no backup and deletes no sale.
    EXPECT_TRUE(b.backup_files().empty());
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM sales"), 2);
    b.core().fiscal.pending_outputs.clear();
    EXPECT_TRUE(b.call("data_reset", R"({"confirm":"DELETE"})")->ok);
}

}  // namespace
