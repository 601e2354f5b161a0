/*
 * Checks and repairs UTF-8 byte by byte. utf8_sequence measures one well-formed sequence at an
 * offset. is_valid_utf8 walks the text by those lengths and stops at the first 0. valid_utf8
 * instead writes U+FFFD for a 0 and steps one byte.
 */
#include "json/utf8.h"

namespace kestrova::json {

std::size_t utf8_sequence(std::string_view text, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    const std::size_t n = text.size() - i;
    auto cont = [&](std::size_t k) { return (b(i + k) & 0xC0) == 0x80; };
    // Bytes 0x80 to 0xC1 match no branch and give 0: continuation bytes cannot lead, and 0xC0 or
    // 0xC1 could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The length is tested before cont, so no byte past the text end is read.
        if (n < 3 || !cont(1) || !cont(2)) return 0;
        const unsigned char c1 = b(i + 1);
        if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
        if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        const unsigned char c1 = b(i + 1);
        if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
        if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) {
            out += replacement;
            // Only the bad byte is skipped. For 0xC3 0x41, the 0xC3 fails its continuation test
            // and becomes U+FFFD, and then "A" is kept.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace kestrova::json
