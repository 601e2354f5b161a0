#pragma once
// Characters of a UTF-8 text for the document writers, which count, map and wrap characters
// rather than bytes.
#include <string>
#include <string_view>

namespace kestrova::documents {

// The characters of `text`; a broken UTF-8 sequence counts as one U+FFFD.
std::u32string code_points(std::string_view text);

// UTF-8 of a character list.
std::string to_utf8(std::u32string_view text);

// Unicode White_Space (tab to carriage return, space, U+0085, U+00A0, U+2000 ... U+3000).
bool is_white_space(char32_t c);

// `text` with every White_Space character removed, wherever it stands.
std::u32string without_white_space(std::u32string_view text);

// `text` without White_Space at either end.
std::u32string_view trim(std::u32string_view text);

}  // namespace kestrova::documents
