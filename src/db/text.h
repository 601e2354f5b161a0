#pragma once
// Small text helpers shared by the storage queries.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::db {

// The number of characters of `s` as SQLite's substr() counts them in UTF-8 text.
std::int64_t sqlite_char_count(std::string_view s);

}  // namespace kestrova::db
