/*
 * Turns UTF-8 text into the single-byte text that the standard PDF fonts draw, and cuts or wraps
 * it. pdf_text copies a leading ASCII run as it is and maps each later code point through
 * pdf_char_to_winansi. That keeps ASCII, replaces the listed letters and signs with ASCII
 * look-alikes, and turns anything else into a question mark. pdf_cut and pdf_cut_marked measure
 * the converted bytes, so their lengths are printed characters, while wrap_text counts code points
 * of the unconverted text.
 */
#include "documents/pdf/pdf_text.h"

#include "documents/unicode_text.h"

namespace kestrova::pdf {

namespace {

// Single-character ASCII strings, so that the mapping can hand out views.
constexpr char kAscii[128] = {
    0,   1,    2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,   17,  18,
    19,  20,   21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  ' ', '!', '"', '#',  '$', '%',
    '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/', '0', '1', '2', '3', '4', '5', '6',  '7', '8',
    '9', ':',  ';', '<', '=', '>', '?', '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',  'J', 'K',
    'L', 'M',  'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^',
    '_', '`',  'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',  'p', 'q',
    'r', 's',  't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', 127,
};

}  // namespace

// Every result views kAscii or a string literal, so it never dangles. Some replacements are longer
// than the character they replace: the euro sign followed by 5 becomes "EUR5".
std::string_view pdf_char_to_winansi(char32_t c) {
    if (c < 0x80) return std::string_view(&kAscii[c], 1);
    switch (c) {
        case U'\u00B7':
        case U'\u2013':
        case U'\u2014':
        case U'\u2212':
            return "-";
        case U'\u00D7':
            return "x";
        case U'\u00DF':
            return "ss";
        case U'\u00E0':
        case U'\u00E1':
        case U'\u00E2':
        case U'\u00E4':
            return "a";
        case U'\u00E8':
        case U'\u00E9':
        case U'\u00EA':
        case U'\u00EB':
            return "e";
        case U'\u00F2':
        case U'\u00F3':
        case U'\u00F4':
        case U'\u00F6':
            return "o";
        case U'\u00F9':
        case U'\u00FA':
        case U'\u00FB':
        case U'\u00FC':
            return "u";
        case U'\u0106':
        case U'\u010C':
            return "C";
        case U'\u0107':
        case U'\u010D':
            return "c";
        case U'\u0110':
            return "D";
        case U'\u0111':
            return "d";
        case U'\u0160':
            return "S";
        case U'\u0161':
            return "s";
        case U'\u017D':
            return "Z";
        case U'\u017E':
            return "z";
        case U'\u2018':
        case U'\u2019':
            return "'";
        case U'\u201C':
        case U'\u201D':
        case U'\u201E':
            return "\"";
        case U'\u2026':
            return "...";
        case U'\u20A6':
            return "N";
        case U'\u20AC':
            return "EUR";
        default:
            return "?";
    }
}

// "Café" copies "Caf" straight away and decodes only the rest, mapping é to e.
std::string pdf_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // ASCII needs no decoding; most texts are plain ASCII.
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    out.append(text.substr(0, i));
    if (i == text.size()) return out;
    for (char32_t c : documents::code_points(text.substr(i))) out += pdf_char_to_winansi(c);
    return out;
}

// Keeps the first n bytes of the converted text, with no marker.
std::string pdf_cut(std::string_view text, std::size_t n) {
    std::string s = pdf_text(text);
    if (s.size() > n) s.resize(n);
    return s;
}

// A longer text has ~ in its last kept place: "ABCDEFG" at 5 gives "ABCD~". With n of 0 the text
// is left uncut.
std::string pdf_cut_marked(std::string_view text, std::size_t n) {
    std::string s = pdf_text(text);
    if (s.size() > n && n > 0) {
        s.resize(n - 1);
        s += '~';
    }
    return s;
}

// Greedy wrapping: runs of white space collapse, and words joined by single spaces fill each line
// up to limit code points. A longer word is cut to limit, not split. "aa bb cc" at 5 gives "aa bb"
// and "cc". Empty or blank input still gives one empty line.
std::vector<std::string> wrap_text(std::string_view text, std::size_t limit) {
    std::vector<std::string> lines;
    std::u32string line;
    bool have_line = false;
    const std::u32string chars = documents::code_points(text);
    std::size_t i = 0;
    while (i < chars.size()) {
        if (documents::is_white_space(chars[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < chars.size() && !documents::is_white_space(chars[end])) ++end;
        std::u32string_view word(chars.data() + i, end - i);
        if (word.size() > limit) word = word.substr(0, limit);
        i = end;
        if (!have_line) {
            line = word;
            have_line = true;
        } else if (line.size() + 1 + word.size() <= limit) {
            line += U' ';
            line += word;
        } else {
            lines.push_back(documents::to_utf8(line));
            line = word;
        }
    }
    lines.push_back(documents::to_utf8(line));
    return lines;
}

}  // namespace kestrova::pdf
