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

// The first `n` characters of `text` converted (converted text is ASCII: a byte a character).
std::string pdf_cut(std::string_view text, std::size_t n);

// The width of a product code's column on every document: an EAN-13 or GTIN-14 prints whole.
inline constexpr std::size_t kCodeWidth = 14;

// `text` converted, whole when it has at most `n` characters; a longer one keeps its first
// n - 1 and ends in "~", so that a cut code never reads as another whole one.
std::string pdf_cut_marked(std::string_view text, std::size_t n);

// One row of a monospaced table: each cell padded with spaces to its column's `width`, at the
// right edge where the column says `right`, one space between cells; a longer cell is whole.
template <class Cells, class Columns>
std::string padded_row(const Cells& cells, const Columns& columns) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out += ' ';
        const std::string& c = cells[i];
        const std::size_t pad = c.size() < columns[i].width ? columns[i].width - c.size() : 0;
        if (columns[i].right) out.append(pad, ' ');
        out += c;
        if (!columns[i].right) out.append(pad, ' ');
    }
    return out;
}

// Lines of at most `limit` characters, words joined by one space; an overlong word keeps only
// its first `limit` characters; always at least one line.
std::vector<std::string> wrap_text(std::string_view text, std::size_t limit);

}  // namespace kestrova::pdf
