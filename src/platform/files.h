#pragma once
// Writing files that people keep (documents, the logo, downloads): a name built from data stays
// inside its folder, and a file is replaced only by a complete new one.
#include <filesystem>
#include <string_view>

#include "json/result.h"

namespace kestrova::platform {

// Refuses a part of a file name that comes from data (a document number, a date) when it could
// leave its folder or is not a valid name on the shop's system: "/", "\", control characters,
// ": * ? \" < > |", or "." or "..".
Result<void> check_file_name_part(std::string_view part);

// The folder with every missing parent; an existing folder is fine.
Result<void> create_folder(const std::filesystem::path& folder);

// Writes `bytes` to a new file beside `path` through an 8192-byte buffer and renames it over
// `path`. On any failure the new file is removed and `path` is untouched.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Gives a finished file its final name, failing (the system's "File exists" text) instead of
// replacing a file that already has that name.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the names in `folder` (files created, renamed or removed there) survive a power cut.
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace kestrova::platform
