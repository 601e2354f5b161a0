#pragma once
// The shop's settings in the `settings` table, one row per field (54 rows).
#include "db/database.h"
#include "json/result.h"
#include "models/settings.h"

namespace kestrova::db {

// The stored settings over the defaults. A row whose value cannot be used leaves only its
// field at the default and prints one line on standard error; the load fails only when the
// table itself cannot be read. The two passwords are decrypted (older clear values read as
// they are).
Result<Settings> load_settings(Connection& c);

// Writes all 54 rows and removes every other row, in one transaction (a savepoint when the
// caller already has one open). The two passwords are stored encrypted.
Result<void> save_settings(Connection& c, const Settings& s);

}  // namespace kestrova::db
