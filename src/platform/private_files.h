#pragma once
// Files and folders only their owner may read: the data folder, the database and its journal,
// backups. On Linux folders are made with mode 0700 and files with 0600 whatever the umask; on
// Windows the per-user profile's own permissions already do this.
#include <filesystem>

#include "json/result.h"

namespace kestrova::platform {

// Creates `dir` and every missing folder from `private_from` down to it with mode 0700;
// folders above `private_from` that are missing are made as usual. `private_from` must be
// `dir` or one of its parents. Folders that exist already keep their mode.
Result<void> create_private_directories(const std::filesystem::path& dir,
                                        const std::filesystem::path& private_from);

// Creates an empty file with mode 0600 when nothing of that name exists (a file that is there
// already is left as it is). SQLite makes the journal and WAL files of a database with the
// mode of the database file, and VACUUM INTO writes into an empty file it is given, so
// creating those files this way first keeps everything that follows private too.
Result<void> create_private_file(const std::filesystem::path& file);

}  // namespace kestrova::platform
