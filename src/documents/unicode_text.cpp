/*
 * Converts between UTF-8 and code point strings with ICU's macros and tests Unicode white space,
 * so callers can trim, count and map characters rather than bytes.
 */
#include "documents/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kestrova::documents {

std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // Texts here are document fields, far below ICU's 32-bit index limit; a longer one is cut.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past one sequence, or past the bad bytes of a broken one, and then sets
        // c negative. For example, C3 A9 gives one character and a lone C3 at the end gives one
        // U+FFFD.
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        std::uint8_t buf[U8_MAX_LENGTH];
        std::int32_t len = 0;
        UBool error = false;
        U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
        // Surrogates and values above U+10FFFF cannot be written as UTF-8, so they become the
        // UTF-8 bytes of U+FFFD.
        if (error) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    }
    return out;
}

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::u32string without_white_space(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text)
        if (!is_white_space(c)) out.push_back(c);
    return out;
}

// Returns a view into the caller's text, which must outlive the result.
std::u32string_view trim(std::u32string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace kestrova::documents
