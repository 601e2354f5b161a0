/*
 * Serves the table screen: the table list with row counts, a filtered page of one table's rows,
 * and single-row insert, update and delete by rowid. Each statement is built from quote_identifier
 * names and numbered "?" marks, input values are typed from the column's declared type by
 * sql_value_for_decl, and statements are prepared through prepare_or_explain so a failure carries
 * SQLite's text and position.
 */
#include "db/table_editor.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "i18n/white_space.h"

namespace kestrova::db {

namespace {

// Prepares one statement; a failure carries the database error text with its position.
Result<Statement> prepare_or_explain(Connection& c, std::string_view sql) {
    auto st = prepare(c, sql);
    if (!st) return fail(database_error_text(c, sql));
    return st;
}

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

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// An optional sign and ASCII digits only, within range.
std::optional<std::int64_t> whole_number(std::string_view s) {
    // std::from_chars refuses a leading "+", so it is stripped first; a "-" stays in s for
    // from_chars to read.
    bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    if (plus && s.size() != digits.size()) return std::nullopt;  // "+-5"
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value beyond the int64 range, such as "9223372036854775808", is reported out of range and
    // refused, so the caller keeps the text.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal number in general notation ("3.5", "1e3", "inf", "NaN"); never hex, never ",".
std::optional<double> decimal_number(std::string_view s) {
    // The "+" is stripped for the same reason as in whole_number, and "+-1" is refused.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: SQLite would store the rounded value.
        return std::nullopt;
    }
    // Trailing characters such as "3.5x" or "1,5" leave end short of the text, so the input is
    // refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

const TableColumn* find_column(const std::vector<TableColumn>& cols, std::string_view name) {
    for (const auto& col : cols)
        if (col.name == name) return &col;
    return nullptr;
}

// An absent value binds SQL NULL; a present one, even empty, is typed by the column's declaration.
Value value_of(const FieldIn& f, const TableColumn& col) {
    if (!f.value) return nullptr;
    return sql_value_for_decl(*f.value, col.decl);
}

// Params is given params' data and size, so params is kept alive across the run.
Result<void> run_with(Connection& c, const std::string& sql, const std::vector<Value>& values) {
    auto st = prepare_or_explain(c, sql);
    if (!st) return fail(st.error());
    std::vector<Param> params(values.begin(), values.end());
    if (auto r = st->run(Params(params.data(), params.size())); !r) return fail(r.error());
    return ok();
}

}  // namespace

std::string database_error_text(Connection& c, std::string_view preparing_sql) {
    sqlite3* d = c.raw();
    std::string text = d ? sqlite3_errmsg(d) : "out of memory";
    // sqlite3_error_offset gives -1 when the error has no position, so the suffix is added only
    // for a SQLITE_ERROR with a known offset and a non-empty statement text.
    if (d && !preparing_sql.empty() && sqlite3_errcode(d) == SQLITE_ERROR) {
        int offset = sqlite3_error_offset(d);
        if (offset >= 0)
            text += " in " + std::string(preparing_sql) + " at offset " + std::to_string(offset);
    }
    return text;
}

// Each alternative maps to its cell kind; the last branch takes the remaining alternative and
// keeps only its size.
SqlCell sql_cell_from_value(const Value& v) {
    return std::visit(
        [](const auto& x) -> SqlCell {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::nullptr_t>)
                return sql_cell_null();
            else if constexpr (std::is_same_v<X, std::int64_t>)
                return sql_cell_integer(x);
            else if constexpr (std::is_same_v<X, double>)
                return sql_cell_real(x);
            else if constexpr (std::is_same_v<X, std::string>)
                return sql_cell_text(x);
            else
                return sql_cell_blob(x.size());
        },
        v);
}

// One COUNT(*) per table, in the order load_table_names gives; the first failing count fails the
// whole list.
Result<std::vector<TableSummary>> table_summaries(Connection& c) {
    auto names = load_table_names(c);
    if (!names) return fail(names.error());
    std::vector<TableSummary> out;
    out.reserve(names->size());
    for (auto& name : *names) {
        auto n = query_value<std::int64_t>(c, "SELECT COUNT(*) FROM " + quote_identifier(name), {});
        if (!n) return fail(n.error());
        out.push_back({std::move(name), *n});
    }
    return out;
}

Result<TablePage> browse_table(Connection& c, std::string_view table, std::string_view filter,
                               std::int64_t page) {
    auto columns = load_table_columns(c, table);
    if (!columns) return fail(columns.error());
    const std::string quoted = quote_identifier(table);
    const std::string_view wanted = trim_white_space(filter);
    std::string where;
    std::string pattern;
    // Every column is cast to text and compared with the same ?1, so one bound pattern serves all:
    // filter " ab " gives "%ab%" and "WHERE CAST(a AS TEXT) LIKE ?1 OR CAST(b AS TEXT) LIKE ?1".
    if (!wanted.empty()) {
        for (const auto& col : *columns) {
            where += where.empty() ? " WHERE " : " OR ";
            where += "CAST(" + quote_identifier(col.name) + " AS TEXT) LIKE ?1";
        }
        pattern = "%" + std::string(wanted) + "%";
    }
    std::vector<Param> params;
    if (!where.empty()) params.emplace_back(pattern);

    TablePage out;
    out.columns = std::move(*columns);
    {
        // Matching rows are counted first with the same WHERE and pattern, so the page can be
        // clamped before rows are read.
        std::string sql = "SELECT COUNT(*) FROM " + quoted + where;
        auto st = prepare_or_explain(c, sql);
        if (!st) return fail(st.error());
        if (auto b = st->bind(Params(params.data(), params.size())); !b) return fail(b.error());
        auto more = st->step();
        if (!more) return fail(more.error());
        out.total = *more ? sqlite3_column_int64(st->raw(), 0) : 0;
    }
    // With 100 rows a page, total 250 gives last 2, so page 7 becomes 2 and page -1 becomes 0;
    // total 0 gives last 0 and an empty page.
    const std::int64_t last = out.total >= 1 ? (out.total - 1) / browse_page_size : 0;
    out.page = std::clamp<std::int64_t>(page, 0, last);

    // rowid is column 0 and the table's columns follow from 1, so each row lines up with
    // out.columns and out.rowids; ORDER BY rowid gives the pages a fixed order.
    std::string sql = "SELECT rowid, * FROM " + quoted + where + " ORDER BY rowid LIMIT " +
                      std::to_string(browse_page_size) + " OFFSET " +
                      std::to_string(out.page * browse_page_size);
    auto st = prepare_or_explain(c, sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind(Params(params.data(), params.size())); !b) return fail(b.error());
    sqlite3_stmt* s = st->raw();
    for (;;) {
        auto more = st->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        int n = sqlite3_column_count(s);
        // A rowid that is not an integer is recorded as 0.
        out.rowids.push_back(
            sqlite3_column_type(s, 0) == SQLITE_INTEGER ? sqlite3_column_int64(s, 0) : 0);
        SqlRow row;
        row.reserve(static_cast<std::size_t>(std::max(n - 1, 0)));
        for (int col = 1; col < n; ++col) row.push_back(cell_at(s, col));
        out.rows.push_back(std::move(row));
    }
    return out;
}

Value sql_value_for_decl(std::string_view input, std::string_view decl) {
    // Uppercased so "int" and "Int" match too; INT is tested first, so a declaration such as
    // "POINT" takes the integer path.
    const std::string type = ascii_upper(decl);
    const std::string_view trimmed = trim_white_space(input);
    if (contains(type, "INT")) {
        // Parsing uses the trimmed input, but the fallback keeps the input as typed: " 42 "
        // becomes 42, while " 4x " stays " 4x ".
        if (auto v = whole_number(trimmed)) return *v;
        return std::string(input);
    }
    if (contains(type, "REAL") || contains(type, "FLOA") || contains(type, "DOUB") ||
        contains(type, "NUM") || contains(type, "DEC")) {
        // A whole number is tried first, so under DECIMAL "7" binds the integer 7 and "3.50" the
        // double 3.5, while "1e400" or "abc" stays text.
        if (auto v = whole_number(trimmed)) return *v;
        if (auto d = decimal_number(trimmed)) return *d;
    }
    return std::string(input);
}

Result<void> insert_row(Connection& c, std::string_view table, const std::vector<FieldIn>& fields) {
    auto columns = load_table_columns(c, table);
    if (!columns) return fail(columns.error());
    std::string names;
    std::string marks;
    std::vector<Value> values;
    // Fields with an empty value are skipped, but an absent value is still listed and binds NULL;
    // marks are numbered by position in values, so the third kept field gets ?3.
    for (const auto& f : fields) {
        if (f.value && f.value->empty()) continue;  // the column keeps its default
        const TableColumn* col = find_column(*columns, f.column);
        if (!col) return fail("unknown column " + f.column);
        if (!values.empty()) {
            names += ", ";
            marks += ", ";
        }
        values.push_back(value_of(f, *col));
        names += quote_identifier(col->name);
        marks += "?" + std::to_string(values.size());
    }
    const std::string quoted = quote_identifier(table);
    // When every field was empty, the row is inserted with each column's default.
    if (values.empty()) return run_with(c, "INSERT INTO " + quoted + " DEFAULT VALUES", {});
    return run_with(c, "INSERT INTO " + quoted + " (" + names + ") VALUES (" + marks + ")", values);
}

Result<void> update_row(Connection& c, std::string_view table, std::int64_t rowid,
                        const std::vector<FieldIn>& fields) {
    // The table is checked before the empty-fields shortcut, so an unknown table fails even when
    // there is nothing to set.
    if (auto known = ensure_table_exists(c, table); !known) return fail(known.error());
    if (fields.empty()) return ok();
    auto columns = load_table_columns(c, table);
    if (!columns) return fail(columns.error());
    std::string sets;
    std::vector<Value> values;
    for (const auto& f : fields) {
        const TableColumn* col = find_column(*columns, f.column);
        if (!col) return fail("unknown column " + f.column);
        values.push_back(value_of(f, *col));
        if (values.size() > 1) sets += ", ";
        sets += quote_identifier(col->name) + " = ?" + std::to_string(values.size());
    }
    // The rowid takes the number after the last field: two fields give "SET a = ?1, b = ?2 WHERE
    // rowid = ?3". This code does not check how many rows changed.
    values.emplace_back(rowid);
    return run_with(c,
                    "UPDATE " + quote_identifier(table) + " SET " + sets + " WHERE rowid = ?" +
                        std::to_string(values.size()),
                    values);
}

Result<void> delete_row(Connection& c, std::string_view table, std::int64_t rowid) {
    // Same existence check as update_row; the rowid is the only bound value.
    if (auto known = ensure_table_exists(c, table); !known) return fail(known.error());
    return run_with(c, "DELETE FROM " + quote_identifier(table) + " WHERE rowid = ?1", {rowid});
}

}  // namespace kestrova::db
