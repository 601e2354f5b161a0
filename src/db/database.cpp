/*
 * Implements the thin SQLite layer: strict typed reads from the current row, binding and stepping
 * prepared statements, opening connections, preparing exactly one statement, running batches and
 * single statements, and nesting transactions. Data flows from open() through prepare() to
 * Statement::bind() and step(), then into Row reads; execute() and Statement::run() chain these
 * same steps. Transaction::begin() checks whether the connection is already inside a transaction:
 * if not it issues BEGIN, and if so it opens a savepoint named from the connection's counter.
 * Crash points fire only around the commit of an outermost transaction.
 */
#include "db/database.h"

#include <sqlite3.h>

#include <climits>
#include <system_error>

#include "platform/crash_points.h"
#include "platform/private_files.h"

namespace kestrova::db {

namespace {

// A null handle means sqlite3_open_v2 could not allocate a connection at all, so there is no
// handle to ask for a message.
std::string errmsg(sqlite3* d) {
    return d ? std::string(sqlite3_errmsg(d)) : std::string("out of memory");
}

// Gives the SQLite type names used in type_error texts; any code not listed here, SQLITE_NULL
// included, reads as "null".
std::string_view type_name(int t) {
    switch (t) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "null";
    }
}

// SQLite takes byte lengths as int, so a size above INT_MAX returns -1 rather than wrapping to a
// wrong length; callers turn -1 into SQLITE_TOOBIG before SQLite sees the value.
int length_of(std::size_t n) {
    return n > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

}  // namespace

// Strings and blobs become views into the Value itself, so the Value must outlive the bind call;
// nullptr becomes monostate, which bind() binds as NULL.
Param::Param(const Value& v) {
    std::visit(
        [this](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::same_as<X, std::nullptr_t>)
                v_ = std::monostate{};
            else if constexpr (std::same_as<X, std::string>)
                v_ = std::string_view(x);
            else if constexpr (std::same_as<X, Blob>)
                v_ = std::span<const std::uint8_t>(x);
            else
                v_ = x;
        },
        v);
}

// ---- Row ----

int Row::column_count() const {
    return sqlite3_column_count(s_);
}

std::string Row::column_name(int col) const {
    const char* n = sqlite3_column_name(s_, col);
    return n ? n : "";
}

bool Row::is_null(int col) const {
    return sqlite3_column_type(s_, col) == SQLITE_NULL;
}

std::string Row::type_error(int col, std::string_view wanted) const {
    // The index is checked before column_name() is called, so a bad index produces its own message
    // rather than a lookup of a column that does not exist.
    if (col < 0 || col >= column_count()) return "No column at index " + std::to_string(col);
    return "Column " + std::to_string(col) + " (" + column_name(col) + ") holds " +
           std::string(type_name(sqlite3_column_type(s_, col))) + ", not " + std::string(wanted);
}

// No conversion is done: a REAL 3.0 or the TEXT "3" fails here rather than being read as 3.
Result<std::int64_t> Row::int64_at(int col) const {
    if (col < 0 || col >= column_count() || sqlite3_column_type(s_, col) != SQLITE_INTEGER)
        return fail(type_error(col, "an integer"));
    return static_cast<std::int64_t>(sqlite3_column_int64(s_, col));
}

Result<double> Row::double_at(int col) const {
    // An out-of-range index is treated as NULL, so it falls through to type_error, which reports
    // the missing column; an INTEGER is widened, so 7 reads as 7.0.
    int t = col < 0 || col >= column_count() ? SQLITE_NULL : sqlite3_column_type(s_, col);
    if (t == SQLITE_FLOAT) return sqlite3_column_double(s_, col);
    if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(s_, col));
    return fail(type_error(col, "a number"));
}

Result<std::string> Row::text_at(int col) const {
    if (col < 0 || col >= column_count() || sqlite3_column_type(s_, col) != SQLITE_TEXT)
        return fail(type_error(col, "text"));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    // The byte count is taken after sqlite3_column_text, the order SQLite requires; building from
    // (p, n) keeps any embedded NUL bytes.
    int n = sqlite3_column_bytes(s_, col);
    return std::string(p ? p : "", static_cast<std::size_t>(n));
}

Result<Blob> Row::blob_at(int col) const {
    if (col < 0 || col >= column_count() || sqlite3_column_type(s_, col) != SQLITE_BLOB)
        return fail(type_error(col, "a blob"));
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty Blob.
    return p ? Blob(p, p + n) : Blob();
}

Value Row::value_at(int col) const {
    // Never fails: a bad index gives nullptr, and the text and blob reads below cannot fail
    // because the type was checked here first.
    switch (col < 0 || col >= column_count() ? SQLITE_NULL : sqlite3_column_type(s_, col)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(s_, col));
        case SQLITE_FLOAT:
            return sqlite3_column_double(s_, col);
        case SQLITE_TEXT:
            return *text_at(col);
        case SQLITE_BLOB:
            return *blob_at(col);
        default:
            return nullptr;
    }
}

// ---- Statement ----

void Statement::Finalize::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

Result<void> Statement::bind(Params params) {
    sqlite3_stmt* s = stmt_.get();
    // A statement that has been stepped must be reset before it can be bound again; clearing the
    // bindings makes any parameter not passed bind as NULL. For example, passing two values to a
    // statement with ?1 to ?3 leaves ?3 NULL.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    int count = sqlite3_bind_parameter_count(s);
    if (params.size() > static_cast<std::size_t>(count))
        return fail("Wrong number of parameters passed to query. Got " +
                    std::to_string(params.size()) + ", needed " + std::to_string(count));
    for (std::size_t i = 0; i < params.size(); ++i) {
        int idx = static_cast<int>(i) + 1;
        int rc = std::visit(
            [&](const auto& x) -> int {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::same_as<X, std::monostate>)
                    return sqlite3_bind_null(s, idx);
                else if constexpr (std::same_as<X, std::int64_t>)
                    return sqlite3_bind_int64(s, idx, x);
                else if constexpr (std::same_as<X, double>)
                    return sqlite3_bind_double(s, idx, x);
                else if constexpr (std::same_as<X, std::string_view>) {
                    int n = length_of(x.size());
                    if (n < 0) return SQLITE_TOOBIG;
                    // An empty view may have a null data(), and SQLite binds a null pointer as
                    // NULL, so "" keeps empty text as text. SQLITE_TRANSIENT makes SQLite copy the
                    // bytes, so the view only has to live through this call.
                    return sqlite3_bind_text(s, idx, x.data() ? x.data() : "", n, SQLITE_TRANSIENT);
                } else {
                    int n = length_of(x.size());
                    if (n < 0) return SQLITE_TOOBIG;
                    // An empty blob is bound through zeroblob, because a null data() would
                    // otherwise bind NULL instead of a zero-length BLOB.
                    if (n == 0) return sqlite3_bind_zeroblob(s, idx, 0);
                    return sqlite3_bind_blob(s, idx, x.data(), n, SQLITE_TRANSIENT);
                }
            },
            params[i].held());
        if (rc != SQLITE_OK)
            return fail(rc == SQLITE_TOOBIG ? std::string(sqlite3_errstr(rc)) : errmsg(db_));
    }
    return ok();
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is captured before the reset, so the text reported is the one from this step;
    // the reset then leaves the statement ready to run again.
    std::string text = errmsg(db_);
    sqlite3_reset(stmt_.get());
    return fail(std::move(text));
}

void Statement::reset() {
    sqlite3_reset(stmt_.get());
}

Result<std::int64_t> Statement::run(Params params) {
    if (auto b = bind(params); !b) return fail(b.error());
    // Any rows produced are stepped past and discarded; sqlite3_changes64 reports only the most
    // recent INSERT, UPDATE or DELETE on the connection.
    for (;;) {
        auto more = step();
        if (!more) return fail(more.error());
        if (!*more) break;
    }
    reset();
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// ---- Connection ----

void Connection::Close::operator()(sqlite3* d) const {
    sqlite3_close_v2(d);
}

Result<Connection> open(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec) return fail("opening " + file.string() + ": " + ec.message());
    const std::string name = full.string();
    // Made by us first, so that the database, and the journal SQLite gives the same mode, are
    // for the owner only. A failure here shows as SQLite's own when it tries.
    (void)platform::create_private_file(full);
    // SQLite can return a handle even when opening fails. Storing it in c before rc is checked
    // lets the Close deleter free it when the function returns the failure.
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(name.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection c;
    c.db_.reset(raw);
    if (rc != SQLITE_OK) return fail("opening " + name + ": " + errmsg(raw));
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    // Foreign-key enforcement is a per-connection setting; if it fails, c is destroyed and the
    // handle is closed.
    if (auto fk = execute_batch(c, "PRAGMA foreign_keys = ON;"); !fk) return fail(fk.error());
    return c;
}

Result<Statement> prepare(Connection& c, std::string_view sql) {
    sqlite3_stmt* s = nullptr;
    int n = length_of(sql.size());
    if (n < 0) return fail(std::string(sqlite3_errstr(SQLITE_TOOBIG)));
    const char* tail = nullptr;
    // When preparing fails, s is null, and finalizing a null statement does nothing.
    if (sqlite3_prepare_v2(c.raw(), sql.data(), n, &s, &tail) != SQLITE_OK) {
        sqlite3_finalize(s);
        return fail(errmsg(c.raw()));
    }
    Statement st;
    st.stmt_.reset(s);
    st.db_ = c.raw();
    // Text that holds only white space or comments prepares without error but gives no statement.
    if (!s) return fail("Statement is empty");
    // A second statement in the text would be silently ignored; refuse it instead.
    if (tail && *tail) {
        sqlite3_stmt* rest = nullptr;
        const char* end = sql.data() + sql.size();
        int rc = sqlite3_prepare_v2(c.raw(), tail, static_cast<int>(end - tail), &rest, nullptr);
        sqlite3_finalize(rest);
        if (rc != SQLITE_OK || rest) return fail("Multiple statements provided");
    }
    return st;
}

Result<void> execute_batch(Connection& c, std::string_view sql) {
    std::string text(sql);  // sqlite3_exec needs a terminated string
    char* err = nullptr;
    if (sqlite3_exec(c.raw(), text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The error text is allocated by SQLite and must be freed with sqlite3_free; when there is
        // none, the connection's message is used.
        std::string msg = err ? err : errmsg(c.raw());
        sqlite3_free(err);
        return fail(std::move(msg));
    }
    return ok();
}

Result<std::int64_t> execute(Connection& c, std::string_view sql, Params params) {
    auto st = prepare(c, sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind(params); !b) return fail(b.error());
    // Steps only once: a statement that yields a row is refused. The Statement is finalized when
    // it goes out of scope, so no reset is needed.
    auto more = st->step();
    if (!more) return fail(more.error());
    if (*more)
        return fail("Execute returned results - use a query for statements that return rows");
    return static_cast<std::int64_t>(sqlite3_changes64(c.raw()));
}

std::int64_t last_insert_rowid(const Connection& c) {
    return sqlite3_last_insert_rowid(c.raw());
}

bool in_transaction(const Connection& c) {
    // Autocommit is off only between BEGIN and the end of the transaction; a connection with no
    // handle never counts as being in one.
    return c.raw() && sqlite3_get_autocommit(c.raw()) == 0;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& c, Begin mode) {
    if (in_transaction(c)) {
        // The counter only grows, so within one connection the savepoint names are never reused;
        // the first nested begin uses "kestrova_sp1". The counter advances even if the SAVEPOINT
        // then fails.
        std::string name = "kestrova_sp" + std::to_string(++c.savepoints_);
        if (auto r = execute_batch(c, "SAVEPOINT " + name); !r) return fail(r.error());
        return Transaction(&c, std::move(name));
    }
    // IMMEDIATE takes the write lock at once; DEFERRED waits until the first write.
    if (auto r = execute_batch(c, mode == Begin::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
        !r)
        return fail(r.error());
    return Transaction(&c, {});
}

Result<void> Transaction::commit() {
    if (!c_) return fail("Transaction already finished");
    // Only the outermost commit reaches the database file, so only it gets crash points; releasing
    // a savepoint only folds its changes into the enclosing transaction.
    if (savepoint_.empty()) platform::crash_point("before commit");
    auto r =
        execute_batch(*c_, savepoint_.empty() ? std::string("COMMIT") : "RELEASE " + savepoint_);
    if (!r) {
        // A failed commit is rolled back and c_ is cleared, so the commit's own error is returned
        // and a later commit() reports "already finished".
        rollback();
        return r;
    }
    if (savepoint_.empty()) platform::crash_point("after commit");
    // Clearing c_ turns the destructor's rollback into a no-op.
    c_ = nullptr;
    return ok();
}

void Transaction::rollback() {
    // Exchanging c_ first makes rollback run at most once, whether it is reached by an explicit
    // call, a failed commit or the destructor.
    Connection* c = std::exchange(c_, nullptr);
    if (!c) return;
    // ROLLBACK TO undoes the savepoint's changes but leaves it open, so RELEASE then removes it.
    // If the enclosing transaction has already ended, nothing is run.
    if (savepoint_.empty()) {
        // SQLite may already have rolled back by itself (disk full, I/O error).
        if (in_transaction(*c)) (void)execute_batch(*c, "ROLLBACK");
    } else if (in_transaction(*c)) {
        (void)execute_batch(*c, "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
    }
}

}  // namespace kestrova::db
