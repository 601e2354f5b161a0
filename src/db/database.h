#pragma once
// A thin layer over SQLite: one connection, prepared statements with numbered parameters
// (?1, ?2, ...) bound from typed values, strict typed column reads and scoped transactions.
// Every failure is a Result carrying SQLite's own text or one of ours.
//
//   auto conn = db::open(dir / "kestrova.sqlite3");
//   auto n = db::execute(*conn, "UPDATE products SET stock = ?1 WHERE id = ?2", {stock, id});
//   auto name = db::query_value<std::string>(*conn, "SELECT name FROM products WHERE id = ?1",
//   {id}); auto rows = db::query_rows(*conn, "SELECT id, name FROM vat_classes", {},
//       [](const db::Row& r) -> Result<VatClass> { ... r.get<std::int64_t>(0) ... });
//   auto tx = db::Transaction::begin(*conn);  // rolls back unless tx->commit() succeeds
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrova::db {

using Blob = std::vector<std::uint8_t>;

// Any stored value, for code that copies values it does not interpret.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// The text SQLite's single-row queries have no word for.
inline constexpr std::string_view no_rows_text = "Query returned no rows";

// One bound parameter. Texts and blobs are held by view: the bound value must outlive the
// call it is passed to (true for arguments written in the call itself).
class Param {
public:
    Param(std::nullptr_t) {}
    Param(std::nullopt_t) {}
    template <std::integral I>
    requires(!std::same_as<I, char> && !(std::is_unsigned_v<I> && sizeof(I) >= 8)) Param(I v)
        : v_(static_cast<std::int64_t>(v)) {}
    Param(double v) : v_(v) {}
    Param(float v) : v_(static_cast<double>(v)) {}
    Param(std::string_view v) : v_(v) {}
    Param(const std::string& v) : v_(std::string_view(v)) {}
    Param(const char* v) : v_(std::string_view(v)) {}
    Param(const Blob& v) : v_(std::span<const std::uint8_t>(v)) {}
    Param(const Value& v);
    template <class T>
    Param(const std::optional<T>& v) : Param(v ? Param(*v) : Param(nullptr)) {}

    using Held = std::variant<std::monostate, std::int64_t, double, std::string_view,
                              std::span<const std::uint8_t>>;
    const Held& held() const { return v_; }

private:
    Held v_;
};

using Params = std::span<const Param>;

class Connection;
struct ProductNameCache;  // products.cpp: the folded product names behind search_products

// A read-only view of the current row of a statement.
class Row {
public:
    explicit Row(sqlite3_stmt* s) : s_(s) {}
    int column_count() const;
    std::string column_name(int col) const;
    bool is_null(int col) const;

    // Strict reads: std::int64_t (and narrower integers, range-checked) and bool need INTEGER;
    // double takes REAL or INTEGER; std::string needs TEXT; Blob needs BLOB; std::optional<T>
    // adds NULL; Value takes anything. Anything else is an error naming the column.
    template <class T>
    Result<T> get(int col) const;

private:
    Result<std::int64_t> int64_at(int col) const;
    Result<double> double_at(int col) const;
    Result<std::string> text_at(int col) const;
    Result<Blob> blob_at(int col) const;
    Value value_at(int col) const;
    std::string type_error(int col, std::string_view wanted) const;

    template <class T>
    struct is_optional : std::false_type {};
    template <class T>
    struct is_optional<std::optional<T>> : std::true_type {};

    sqlite3_stmt* s_;
};

class Statement {
public:
    Statement() = default;
    // Clears earlier bindings and binds params[i] to parameter i + 1 (so to ?1, ?2, ...).
    Result<void> bind(Params params);
    // True when a row is ready (read it with row()), false when the statement has finished.
    Result<bool> step();
    Row row() const { return Row(stmt_.get()); }
    void reset();
    // Binds, steps to the end and resets; the number of rows changed.
    Result<std::int64_t> run(Params params);
    Result<std::int64_t> run(std::initializer_list<Param> params = {}) {
        return run(Params(params.begin(), params.size()));
    }
    sqlite3_stmt* raw() const { return stmt_.get(); }

private:
    friend Result<Statement> prepare(Connection& c, std::string_view sql);
    struct Finalize {
        void operator()(sqlite3_stmt* s) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    sqlite3* db_ = nullptr;
};

class Connection {
public:
    Connection() = default;
    sqlite3* raw() const { return db_.get(); }
    explicit operator bool() const { return db_ != nullptr; }

private:
    friend Result<Connection> open(const std::filesystem::path& file);
    friend class Transaction;
    friend ProductNameCache& product_name_cache(Connection& c);
    struct Close {
        void operator()(sqlite3* d) const;
    };
    std::unique_ptr<sqlite3, Close> db_;
    int savepoints_ = 0;  // names savepoints uniquely within this connection
    // Made on the first search; declared after db_ so that its statements go before the connection.
    std::shared_ptr<ProductNameCache> product_names_;
};

// Opens (creating when missing) the database file. The path is made absolute first, so a
// name starting with "file:" is never taken for a URI. Every connection waits up to 5 s for
// a lock held by another connection and enforces foreign keys.
// An open failure reads "opening <path>: <SQLite's text>".
Result<Connection> open(const std::filesystem::path& file);

inline constexpr int busy_timeout_ms = 5000;

Result<Statement> prepare(Connection& c, std::string_view sql);

// Runs a batch of statements separated by ";" with no parameters.
Result<void> execute_batch(Connection& c, std::string_view sql);

// One statement that returns no rows; the number of rows it changed.
Result<std::int64_t> execute(Connection& c, std::string_view sql, Params params);
inline Result<std::int64_t> execute(Connection& c, std::string_view sql,
                                    std::initializer_list<Param> params = {}) {
    return execute(c, sql, Params(params.begin(), params.size()));
}

std::int64_t last_insert_rowid(const Connection& c);
// True while a transaction is open on the connection.
bool in_transaction(const Connection& c);

// Runs a query and calls `read(row)` for each row; `read` returns Result<T>. The first
// failure (of the query or of `read`) ends it.
template <class F>
auto query_rows(Connection& c, std::string_view sql, Params params, F&& read)
    -> Result<std::vector<typename std::invoke_result_t<F&, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, const Row&>::value_type;
    auto st = prepare(c, sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind(params); !b) return fail(b.error());
    std::vector<T> out;
    for (;;) {
        auto more = st->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        auto v = read(st->row());
        if (!v) return fail(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}
template <class F>
auto query_rows(Connection& c, std::string_view sql, std::initializer_list<Param> params,
                F&& read) {
    return query_rows(c, sql, Params(params.begin(), params.size()), std::forward<F>(read));
}

// The first row of a query through `read`; "Query returned no rows" when there is none.
template <class F>
auto query_row(Connection& c, std::string_view sql, Params params, F&& read)
    -> std::invoke_result_t<F&, const Row&> {
    auto st = prepare(c, sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind(params); !b) return fail(b.error());
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) return fail(std::string(no_rows_text));
    return read(st->row());
}
template <class F>
auto query_row(Connection& c, std::string_view sql, std::initializer_list<Param> params, F&& read) {
    return query_row(c, sql, Params(params.begin(), params.size()), std::forward<F>(read));
}

// Column 0 of the first row, read strictly as T.
template <class T>
Result<T> query_value(Connection& c, std::string_view sql, Params params) {
    return query_row(c, sql, params, [](const Row& r) { return r.get<T>(0); });
}
template <class T>
Result<T> query_value(Connection& c, std::string_view sql,
                      std::initializer_list<Param> params = {}) {
    return query_value<T>(c, sql, Params(params.begin(), params.size()));
}

// A scoped transaction. On a connection with no open transaction it is BEGIN ... COMMIT;
// inside an open one it is a SAVEPOINT, so one change can run inside another. Unless
// commit() succeeds, the destructor rolls back everything done since begin().
enum class Begin { deferred, immediate };

class Transaction {
public:
    static Result<Transaction> begin(Connection& c, Begin mode = Begin::deferred);
    Transaction(Transaction&& o) noexcept
        : c_(std::exchange(o.c_, nullptr)), savepoint_(std::move(o.savepoint_)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() { rollback(); }

    Result<void> commit();
    void rollback();
    bool nested() const { return !savepoint_.empty(); }

private:
    Transaction(Connection* c, std::string savepoint) : c_(c), savepoint_(std::move(savepoint)) {}
    Connection* c_;
    std::string savepoint_;  // empty for an outermost transaction
};

// Runs `body()` (returning a Result) inside a Transaction; commits when it succeeds.
template <class F>
auto with_transaction(Connection& c, F&& body, Begin mode = Begin::deferred)
    -> std::invoke_result_t<F&> {
    auto tx = Transaction::begin(c, mode);
    if (!tx) return fail(tx.error());
    auto r = body();
    if (!r) return r;
    if (auto done = tx->commit(); !done) return fail(done.error());
    return r;
}

// ---- Row::get ----

template <class T>
Result<T> Row::get(int col) const {
    if constexpr (is_optional<T>::value) {
        if (is_null(col)) return T{};
        auto v = get<typename T::value_type>(col);
        if (!v) return fail(v.error());
        return T(std::move(*v));
    } else if constexpr (std::same_as<T, Value>) {
        return value_at(col);
    } else if constexpr (std::same_as<T, bool>) {
        auto v = int64_at(col);
        if (!v) return fail(v.error());
        return *v != 0;
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return int64_at(col);
    } else if constexpr (std::integral<T>) {
        auto v = int64_at(col);
        if (!v) return fail(v.error());
        if (!std::in_range<T>(*v)) return fail(type_error(col, "a smaller integer"));
        return static_cast<T>(*v);
    } else if constexpr (std::same_as<T, double>) {
        return double_at(col);
    } else if constexpr (std::same_as<T, std::string>) {
        return text_at(col);
    } else if constexpr (std::same_as<T, Blob>) {
        return blob_at(col);
    } else {
        static_assert(sizeof(T) == 0, "unsupported column type");
    }
}

}  // namespace kestrova::db
