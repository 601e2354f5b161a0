#pragma once
// The database layout: tables and indexes of a new file, the column migrations that bring an
// older file up to date, the one-time customers rebuild, the table of fiscal numbers sent (filled
// from the stored sales when it is added), two fix-ups and the sample data of an empty database.
// Safe to run at every start: a current file passes through unchanged.
#include <string_view>

#include "db/database.h"
#include "json/result.h"

namespace kestrova::db {

// True when `table` has a column named exactly `column`; false when it has none or the table
// does not exist.
Result<bool> has_column(Connection& c, std::string_view table, std::string_view column);

// Foreign keys on, base schema, migrations, rebuild, fix-ups and seeds, in that order; the
// first failing statement ends it with SQLite's text.
Result<void> setup_database(Connection& c);

}  // namespace kestrova::db
