#pragma once
// SQL typed by the manager, run on the shop's one connection: a single statement answers its
// result grid (at most 1000 rows) or the changes counter, several statements run as a batch.
// Afterwards the connection is as the program keeps it: a transaction the text left open is
// rolled back, and the pragmas a text may change are set back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/record.h"
#include "json/result.h"
#include "models/lists.h"

namespace kestrova::db {

inline constexpr std::size_t sql_row_limit = 1000;

struct SqlResult {
    std::vector<std::string> columns;
    std::vector<SqlRow> rows;
    std::optional<std::int64_t> changes;  // null for a statement with result columns
    bool truncated = false;
    std::int64_t ms = 0;
};

struct ConsoleRun {
    Result<SqlResult> result;
    bool may_have_changed = false;  // the text ran without result columns: reload what is kept
};

// Runs the text; the time in `ms` counts from the call.
ConsoleRun run_console_sql(Connection& c, std::string_view sql);

// What a console text may have left behind on the connection.
struct ConnectionSettings {
    std::string journal_mode;
    std::int64_t synchronous = 2;
};
Result<ConnectionSettings> read_connection_settings(Connection& c);
// Rolls back an open transaction (true when there was one) and sets the busy timeout,
// journal_mode, synchronous, query_only, defer_foreign_keys and foreign_keys back.
bool restore_connection(Connection& c, const ConnectionSettings& kept);

inline const auto& json_spec(json::Tag<SqlResult>) {
    static const auto spec = json::record<SqlResult>(
        "struct SqlResult", json::required("columns", &SqlResult::columns),
        json::required("rows", &SqlResult::rows), json::required("changes", &SqlResult::changes),
        json::required("truncated", &SqlResult::truncated), json::required("ms", &SqlResult::ms));
    return spec;
}

}  // namespace kestrova::db
