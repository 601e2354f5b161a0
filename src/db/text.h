#pragma once
// Small text helpers shared by the storage queries.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::db {

// `s` without Unicode White_Space characters at either end (tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::string_view trim_ws(std::string_view s);

// The number of characters of `s` as SQLite's substr() counts them in UTF-8 text.
std::int64_t sqlite_char_count(std::string_view s);

}  // namespace kestrova::db
