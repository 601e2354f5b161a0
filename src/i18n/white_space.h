#pragma once
// Unicode White_Space at the ends of a text: what people's input is trimmed of everywhere.
#include <cstddef>
#include <string_view>

namespace kestrova {

// Bytes of the White_Space character that starts / ends `s`, 0 when there is none.
std::size_t white_space_prefix(std::string_view s);
std::size_t white_space_suffix(std::string_view s);

// `s` without White_Space at either end (tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view s);

}  // namespace kestrova
