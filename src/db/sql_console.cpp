#include "db/sql_console.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <utility>

#include "db/table_editor.h"
#include "i18n/white_space.h"

namespace kestrova::db {

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

struct Prepared {
    Stmt stmt;              // null for an empty statement (only a ";" or a comment)
    std::string_view rest;  // the text after it
};

// Prepares the first statement of the text and returns it with the unparsed remainder, which views
// the same buffer and so lives only as long as the caller's text.
Result<Prepared> prepare_one(Connection& c, std::string_view text) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    // sqlite3_prepare_v2 takes the length as an int, so longer text is refused with SQLite's own
    // too-big message before the cast could wrap.
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(std::string(sqlite3_errstr(SQLITE_TOOBIG)));
    int rc = sqlite3_prepare_v2(c.raw(), text.data(), static_cast<int>(text.size()), &s, &tail);
    Stmt owned(s);
    if (rc != SQLITE_OK) return fail(database_error_text(c, text));
    std::string_view rest =
        tail ? text.substr(static_cast<std::size_t>(tail - text.data())) : std::string_view();
    return Prepared{std::move(owned), rest};
}

// Converts one column of the current row; a blob is kept only as its byte count, and a null text
// pointer becomes an empty string.
SqlCell cell_at(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_type(s, col)) {
        case SQLITE_INTEGER:
            return sql_cell_integer(sqlite3_column_int64(s, col));
        case SQLITE_FLOAT:
            return sql_cell_real(sqlite3_column_double(s, col));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
            int n = sqlite3_column_bytes(s, col);
            return sql_cell_text(p ? std::string(p, static_cast<std::size_t>(n)) : std::string());
        }
        case SQLITE_BLOB:
            return sql_cell_blob(static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
        default:
            return sql_cell_null();
    }
}

std::string parameter_error(sqlite3_stmt* s) {
    return "Wrong number of parameters passed to query. Got 0, needed " +
           std::to_string(sqlite3_bind_parameter_count(s));
}

// Every statement of the text prepared and stepped once, in order; the first failure stops it.
Result<void> run_batch(Connection& c, std::string_view text) {
    while (!trim_white_space(text).empty()) {
        auto p = prepare_one(c, text);
        if (!p) return fail(p.error());
        if (p->stmt) {
            int rc = sqlite3_step(p->stmt.get());
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(database_error_text(c));
        }
        if (p->rest.size() == text.size()) break;  // nothing consumed: only trailing comments
        text = p->rest;
    }
    return ok();
}

Result<SqlResult> run_rows(Connection& c, sqlite3_stmt* s) {
    SqlResult out;
    const int n = sqlite3_column_count(s);
    for (int col = 0; col < n; ++col) {
        const char* name = sqlite3_column_name(s, col);
        out.columns.emplace_back(name ? name : "");
    }
    for (;;) {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail(database_error_text(c));
        // The limit is checked only after a further row has been stepped, so exactly 1000 rows end
        // with SQLITE_DONE and truncated stays false, while a 1001st row sets it and is dropped.
        if (out.rows.size() == sql_row_limit) {
            out.truncated = true;
            break;
        }
        SqlRow row;
        row.reserve(static_cast<std::size_t>(n));
        for (int col = 0; col < n; ++col) row.push_back(cell_at(s, col));
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace

ConsoleRun run_console_sql(Connection& c, std::string_view sql) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    const std::string_view text = trim_white_space(sql);
    auto first = prepare_one(c, text);
    if (!first) return {fail(first.error()), false};
    // The text was trimmed, so "SELECT 1;  " leaves rest empty, but anything else after the first
    // statement, even a comment, takes the batch path: "SELECT 1; -- note" returns no grid.
    // changes then comes from sqlite3_changes64, which counts only the last completed INSERT,
    // UPDATE or DELETE.
    if (!first->rest.empty()) {
        first->stmt.reset();  // the batch prepares it again, in order
        if (auto r = run_batch(c, text); !r) return {fail(r.error()), false};
        SqlResult out;
        out.changes = sqlite3_changes64(c.raw());
        out.ms = elapsed();
        return {std::move(out), true};
    }
    sqlite3_stmt* s = first->stmt.get();
    // An empty text, or one holding only ";" or a comment, prepares to no statement.
    if (!s) return {fail(std::string("Statement is empty")), false};
    // Nothing is ever bound here, so a statement with "?" or named parameters is refused with the
    // count it needs.
    if (sqlite3_bind_parameter_count(s) > 0) return {fail(parameter_error(s)), false};
    if (sqlite3_column_count(s) > 0) {
        auto rows = run_rows(c, s);
        if (!rows) return {fail(rows.error()), false};
        rows->ms = elapsed();
        return {std::move(*rows), false};
    }
    for (;;) {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return {fail(database_error_text(c)), false};
    }
    SqlResult out;
    out.changes = sqlite3_changes64(c.raw());
    out.ms = elapsed();
    return {std::move(out), true};
}

Result<ConnectionSettings> read_connection_settings(Connection& c) {
    ConnectionSettings kept;
    auto mode = query_value<std::string>(c, "PRAGMA journal_mode", {});
    if (!mode) return fail(mode.error());
    kept.journal_mode = *mode;
    auto sync = query_value<std::int64_t>(c, "PRAGMA synchronous", {});
    if (!sync) return fail(sync.error());
    kept.synchronous = *sync;
    return kept;
}

bool restore_connection(Connection& c, const ConnectionSettings& kept) {
    const bool open = in_transaction(c);
    // The rollback comes first because SQLite will not switch journal_mode inside an open
    // transaction; its result, like each later one, is ignored so one failing setting does not
    // stop the others.
    if (open) (void)execute_batch(c, "ROLLBACK");
    sqlite3_busy_timeout(c.raw(), busy_timeout_ms);
    // The values are the program's own, read before the text ran; none comes from the text.
    std::string mode;
    for (char ch : kept.journal_mode)
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) mode += ch;
    if (!mode.empty()) (void)execute_batch(c, "PRAGMA journal_mode = " + mode);
    (void)execute_batch(c, "PRAGMA synchronous = " + std::to_string(kept.synchronous));
    (void)execute_batch(c,
                        "PRAGMA query_only = 0; PRAGMA defer_foreign_keys = 0; "
                        "PRAGMA foreign_keys = ON;");
    return open;
}

}  // namespace kestrova::db
