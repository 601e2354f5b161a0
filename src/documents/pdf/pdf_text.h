#pragma once
// Text for the four standard PDF fonts: every character turned into ASCII that WinAnsiEncoding
// shows, and the word wrap of long texts.
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::pdf {

// One to three ASCII characters for one character: accents of the shop's languages dropped,
// dashes and quotes simplified, "€" as "EUR", anything else "?".
std::string_view pdf_char_to_winansi(char32_t c);

// Every character of `text` converted; the result is always ASCII.
std::string pdf_text(std::string_view text);

// Lines of at most `limit` characters, words joined by one space; an overlong word keeps only
// its first `limit` characters; always at least one line.
std::vector<std::string> wrap_text(std::string_view text, std::size_t limit);

}  // namespace kestrova::pdf
