/*
 * Builds the ESC/POS byte stream for a receipt printer. receipt_init starts it with initialise,
 * and with the PC852 code table when the codepage setting is not "ascii". It also sets the line
 * width to 48 or 32 characters. Each writing function appends to the writer's bytes. Text is
 * decoded from UTF-8 one character at a time with decode_at. Characters below U+0080 pass through,
 * except control bytes. Wider characters become ASCII look-alikes, or table letters in PC852 mode,
 * and anything else becomes "?". Widths and word wrap count characters, not bytes, through
 * char_count and prefix_bytes.
 */
#include "documents/receipt/escpos.h"

#include <algorithm>

#include "json/utf8.h"

namespace kestrova::receipt {

namespace {

constexpr char32_t invalid_char = 0xFFFFFFFF;

struct Decoded {
    char32_t cp;
    std::size_t len;
};

// One UTF-8 character at `i`; a byte that does not start a well-formed sequence is one
// invalid character of its own.
Decoded decode_at(std::string_view s, std::size_t i) {
    // utf8_sequence returns 0 for a byte that does not start a well-formed sequence. That byte
    // becomes one invalid character, and decoding goes on at the next byte.
    std::size_t len = json::utf8_sequence(s, i);
    if (len == 0) return {invalid_char, 1};
    auto b = static_cast<unsigned char>(s[i]);
    if (len == 1) return {b, 1};
    // The lead byte keeps 7 - len payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // Each following byte adds its low six bits.
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, len};
}

// Byte length of the first `n` characters of `s` (all of it when it is shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // A malformed byte counts as one character of length 1, just as in char_count.
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode_at(s, i).len;
    return i;
}

bool is_wrap_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

void put(Bytes& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

// The bytes of one character of U+0080 and above.
void encode_wide(Bytes& out, char32_t c, bool pc852) {
    // Dashes, quotes, the ellipsis, the euro sign and the times sign become ASCII whatever the
    // codepage, and these cases return before the letter table is searched.
    switch (c) {
        case 0x2013:
        case 0x2014:
        case 0x2212:
        case 0x00B7:
            return put(out, "-");
        case 0x2018:
        case 0x2019:
            return put(out, "'");
        case 0x201C:
        case 0x201D:
        case 0x201E:
            return put(out, "\"");
        case 0x2026:
            return put(out, "...");
        case 0x20AC:
            return put(out, "EUR");
        case 0x00D7:
            return put(out, "x");
        default:
            break;
    }
    struct Letter {
        char32_t c;
        std::uint8_t cp852;
        char ascii;
    };
    static constexpr Letter letters[] = {
        {U'Č', 0xAC, 'C'}, {U'č', 0x9F, 'c'}, {U'Ć', 0x8F, 'C'}, {U'ć', 0x86, 'c'},
        {U'Š', 0xE6, 'S'}, {U'š', 0xE7, 's'}, {U'Ž', 0xA6, 'Z'}, {U'ž', 0xA7, 'z'},
        {U'Đ', 0xD1, 'D'}, {U'đ', 0xD0, 'd'}, {U'Ä', 0x8E, '?'}, {U'ä', 0x84, '?'},
        {U'Ö', 0x99, '?'}, {U'ö', 0x94, '?'}, {U'Ü', 0x9A, '?'}, {U'ü', 0x81, '?'},
        {U'ß', 0xE1, '?'}, {U'é', 0x82, '?'},
    };
    for (const auto& l : letters) {
        if (l.c == c) {
            // In ASCII mode, letters whose fallback is "?" print as "?", so only the letters with
            // a plain fallback keep a readable shape.
            out.push_back(pc852 ? l.cp852 : static_cast<std::uint8_t>(l.ascii));
            return;
        }
    }
    out.push_back('?');
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += decode_at(text, i).len) ++n;
    return n;
}

ReceiptWriter receipt_init(const Settings& settings) {
    ReceiptWriter w;
    // Any codepage setting other than exactly "ascii" selects PC852.
    w.pc852 = settings.receipt_codepage != "ascii";
    receipt_control(w, esc::initialise);
    if (w.pc852) receipt_control(w, esc::code_table_pc852);
    // A receipt_width of 59 or more gives 48 characters per line; anything less gives 32.
    w.width = settings.receipt_width >= 59 ? 48 : 32;
    return w;
}

void receipt_control(ReceiptWriter& w, esc::Seq seq) {
    w.bytes.insert(w.bytes.end(), seq.begin(), seq.end());
}

void receipt_feed(ReceiptWriter& w, std::uint8_t lines) {
    // The line count is one byte, so 0 to 255 lines.
    w.bytes.insert(w.bytes.end(), {0x1B, 0x64, lines});
}

void receipt_write_line(ReceiptWriter& w, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = decode_at(text, i);
        i += len;
        if (c < 0x80) {
            // Control bytes from data would drive the printer: only LF stays.
            bool control = (c < 0x20 && c != 0x0A) || c == 0x7F;
            // An invalid byte decodes to 0xFFFFFFFF, so it goes to encode_wide and prints as "?".
            w.bytes.push_back(control ? '?' : static_cast<std::uint8_t>(c));
        } else {
            encode_wide(w.bytes, c, w.pc852);
        }
    }
    // Every call ends with a line feed, so the text passed in needs none.
    w.bytes.push_back(0x0A);
}

void receipt_rule_line(ReceiptWriter& w, char c) {
    receipt_write_line(w, std::string(w.width, c));
}

void receipt_two_columns(ReceiptWriter& w, std::string_view left, std::string_view right) {
    std::size_t r = char_count(right);
    // Room is kept for the right text and at least one space. With width 32 and right "12.50", the
    // left text keeps at most 26 characters. "Bread" then gets a gap of 22. A right text of width
    // - 1 or more characters drops the left text entirely.
    std::size_t keep = w.width > r + 1 ? w.width - r - 1 : 0;
    std::string_view cut = left.substr(0, prefix_bytes(left, keep));
    std::size_t used = char_count(cut) + r;
    std::size_t gap = w.width > used ? w.width - used : 0;
    std::string line;
    line.reserve(cut.size() + gap + right.size());
    line.append(cut).append(gap, ' ').append(right);
    receipt_write_line(w, line);
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t current_chars = 0;
    auto add_word = [&](std::string_view word) {
        std::size_t word_chars = char_count(word);
        if (current_chars > 0) {
            // A word that would pass the width starts a new line. For example, at width 10, "one
            // two" has 7 characters, and "three" needs 7 + 1 + 5 = 13, so it goes on the next
            // line.
            if (current_chars + word_chars + 1 > width) {
                lines.push_back(std::move(current));
                current.clear();
                current_chars = 0;
            } else {
                current.push_back(' ');
                ++current_chars;
            }
        }
        // A word longer than the width keeps only its first width characters.
        current.append(word.substr(0, prefix_bytes(word, width)));
        current_chars += std::min(word_chars, width);
    };
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = decode_at(text, i);
        // Any wrap space ends a word, so runs of spaces, tabs or line breaks collapse into one
        // separator.
        if (is_wrap_space(c)) {
            if (start != std::string_view::npos) add_word(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) add_word(text.substr(start));
    if (!current.empty()) lines.push_back(std::move(current));
    // Empty or blank text still gives one empty line.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

void receipt_wrapped_text(ReceiptWriter& w, std::string_view text) {
    for (const auto& line : wrap_words(text, w.width)) receipt_write_line(w, line);
}

void receipt_qr(ReceiptWriter& w, std::string_view data, std::uint8_t module_size) {
    // Data over receipt_qr_max_data writes nothing at all, not even the setup commands.
    if (data.size() > receipt_qr_max_data) return;
    auto& b = w.bytes;
    b.insert(b.end(), {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
    b.insert(b.end(), {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, module_size});
    b.insert(b.end(), {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31});
    // The length field counts the data plus 3 command bytes, low byte first. For example, 300
    // bytes of data give 303, sent as 0x2F, 0x01.
    std::size_t n = data.size() + 3;
    b.insert(b.end(), {0x1D, 0x28, 0x6B, static_cast<std::uint8_t>(n & 0xFF),
                       static_cast<std::uint8_t>(n >> 8), 0x31, 0x50, 0x30});
    put(b, data);
    b.insert(b.end(), {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
}

}  // namespace kestrova::receipt
