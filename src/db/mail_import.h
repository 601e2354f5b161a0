#pragma once
// One-time import of the mail server settings from `.env` files (MAIL_HOST, MAIL_PORT, ...)
// into the settings, for shops that configured mail that way before the settings screen had it.
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "models/settings.h"

namespace kestrova::db {

// The (key, value) pairs of the usable lines of one `.env` text, in file order: blank lines,
// "#" comments and lines without "=" are skipped; an "export " prefix is dropped; key and
// value are trimmed; one pair of matching quotes around the value is removed.
std::vector<std::pair<std::string, std::string>> parse_env_lines(std::string_view text);

// True when the mail host or the sender address is blank, so the import should run.
bool mail_import_wanted(const Settings& s);

// Reads ".env" in each folder of `folders` taken from the last to the first (start-up lists
// them as data folder, program folder, parent of the current folder, current folder, so the
// data folder's values win). With a usable MAIL_HOST it replaces `settings.smtp` with what
// the files say (scheme and port in their canonical form), saves the settings and prints one line
// on `log`. Unreadable files are skipped, and a failed save is silent: the imported values then
// live only in memory. Returns true when `settings.smtp` was replaced.
bool import_mail_settings(std::span<const std::filesystem::path> folders, Connection& c,
                          Settings& settings, std::ostream& log);

// The line printed after a successful import.
inline constexpr std::string_view mail_import_message =
    "E-mail settings imported from .env into the database \u2013 the .env file is no longer used.";

}  // namespace kestrova::db
