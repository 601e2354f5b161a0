#pragma once
// UTF-8 checks shared by every layer: strict (no overlong forms, no surrogates, nothing
// above U+10FFFF), byte by byte, with no locale involved.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::json {

// Length of the well-formed UTF-8 sequence that starts at text[i] (1 to 4), or 0 when the
// bytes there are not one.
std::size_t utf8_sequence(std::string_view text, std::size_t i);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace kestrova::json
