#pragma once
// The database screen's table access: the table list with row counts, one page of a table's
// rows with an optional filter over every column, and single-row insert, update and delete by
// rowid. Table and column names come from the page: a table is used only when sqlite_master
// lists it, a column only when the table has it, and both are written as quoted identifiers;
// values are always bound.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/rows.h"
#include "json/record.h"
#include "json/result.h"
#include "models/lists.h"

namespace kestrova::db {

inline constexpr std::int64_t browse_page_size = 100;

struct TableSummary {
    std::string name;
    std::int64_t rows = 0;
    bool operator==(const TableSummary&) const = default;
};

struct TablePage {
    std::vector<TableColumn> columns;
    std::vector<SqlRow> rows;
    std::vector<std::int64_t> rowids;  // parallel to rows
    std::int64_t total = 0;            // rows matching the filter
    std::int64_t page = 0;             // after clamping
    std::int64_t page_size = browse_page_size;
};

// SQLite's text for the last failure on the connection; for a statement it refused to prepare
// with a known position, " in <sql> at offset <n>" follows.
std::string database_error_text(Connection& c, std::string_view preparing_sql = {});

// A value of a result row as the page shows it.
SqlCell sql_cell_from_value(const Value& v);

Result<std::vector<TableSummary>> table_summaries(Connection& c);
// `filter` is trimmed; a non-empty one keeps rows where some column's text contains it (LIKE,
// so "%" and "_" are wildcards and ASCII case is ignored). The page is clamped to the rows.
Result<TablePage> browse_table(Connection& c, std::string_view table, std::string_view filter,
                               std::int64_t page);

// The input typed by a column's declared type: an integer for an INT type, an integer or a
// double for REAL/FLOA/DOUB/NUM/DEC types when it reads as one, else the text unchanged.
Value sql_value_for_decl(std::string_view input, std::string_view decl);

// Empty insert values are left out so their columns take their defaults; an update writes every
// field it is given. A field naming no column of the table fails before anything is written.
Result<void> insert_row(Connection& c, std::string_view table, const std::vector<FieldIn>& fields);
Result<void> update_row(Connection& c, std::string_view table, std::int64_t rowid,
                        const std::vector<FieldIn>& fields);
Result<void> delete_row(Connection& c, std::string_view table, std::int64_t rowid);

inline const auto& json_spec(json::Tag<TableSummary>) {
    static const auto spec = json::record<TableSummary>(
        "struct TableSummary", json::required("name", &TableSummary::name),
        json::required("rows", &TableSummary::rows));
    return spec;
}

inline const auto& json_spec(json::Tag<TablePage>) {
    static const auto spec = json::record<TablePage>(
        "struct TablePage", json::required("columns", &TablePage::columns),
        json::required("rows", &TablePage::rows), json::required("rowids", &TablePage::rowids),
        json::required("total", &TablePage::total), json::required("page", &TablePage::page),
        json::required("page_size", &TablePage::page_size));
    return spec;
}

}  // namespace kestrova::db
