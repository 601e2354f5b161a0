#pragma once
// The database screen's commands: the table browser, the row editor, the SQL console and the
// fresh start with its backup.
#include <ctime>
#include <string>

#include "core/command_table.h"
#include "core/core.h"

namespace kestrova {

// After a direct change to the database: settings and language, lookup lists and the cart's
// lines whose product is gone follow the file; the point-of-sale view is marked changed.
void reload_after_db_edit(Core& core);

// "kestrova-before-reset-YYYYmmdd-HHMMSS.sqlite3" in local time.
std::string reset_backup_name(std::time_t now);

// Fixes the time a fresh start names its backup after, for the whole process (tests: the names
// they occupy are then the ones the reset takes, however long it takes to get there); 0 gives
// the system's clock back.
void set_reset_time(std::time_t fixed);

// db_tables, db_browse, db_sql, db_insert_row, db_update_row, db_delete_row, data_reset.
void add_database_commands(CommandTable& t);

}  // namespace kestrova
