/*
 * Wraps ICU's C API for case mapping, search folding and first-code-point extraction on UTF-8
 * text. Each ICU operation runs on UTF-16: to_utf16 converts the text in, replacing broken bytes
 * with U+FFFD, and to_utf8 converts the result back. Buffers are sized by a measuring call with no
 * buffer, followed by a call that fills the buffer. When any ICU step fails, the input text is
 * returned unchanged.
 */
#include "models/text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova {

namespace {

// The code point at byte `i`, advancing `i`; negative for a broken sequence.
UChar32 next_code_point(std::string_view text, std::int32_t& i) {
    UChar32 c;
    // U8_NEXT sets c negative for an ill-formed sequence; `i` moves past the bytes it consumed
    // either way.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i,
            static_cast<std::int32_t>(text.size()), c);
    return c;
}

// UTF-16 of `text` with a terminating zero; broken sequences become U+FFFD on the way in.
std::optional<std::vector<UChar>> to_utf16(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t len16 = 0;
    // This first call has no buffer, so ICU only reports the needed length in len16 and sets
    // U_BUFFER_OVERFLOW_ERROR, which is expected here.
    u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<std::int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // One extra unit holds the terminating zero; callers take the text's length as size() - 1.
    std::vector<UChar> out(static_cast<std::size_t>(len16) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), len16 + 1, nullptr, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::optional<std::string> to_utf8(const UChar* text, std::int32_t len) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t len8 = 0;
    u_strToUTF8(nullptr, 0, &len8, text, len, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // No room for a terminator is needed here, because std::string keeps its own.
    std::string out(static_cast<std::size_t>(len8), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), len8, nullptr, text, len, &status);
    // Filling exactly len8 bytes reports U_STRING_NOT_TERMINATED_WARNING, which is fine.
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// The full case mapping of `text` by ICU's u_strToUpper or u_strToLower in the root locale; the
// text unchanged when ICU refuses it.
template <class CaseMap>
std::string map_case(std::string_view text, CaseMap map) {
    // An empty text returns at once, before any ICU call.
    if (text.empty()) return {};
    auto utf16 = to_utf16(text);
    if (!utf16) return std::string(text);
    std::vector<UChar>& src = *utf16;
    const auto len16 = static_cast<std::int32_t>(src.size() - 1);
    UErrorCode status = U_ZERO_ERROR;
    // The locale "" selects the root locale, so the result never depends on the process locale.
    std::int32_t mapped_len = map(nullptr, 0, src.data(), len16, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
    std::vector<UChar> mapped(static_cast<std::size_t>(mapped_len) + 1);
    status = U_ZERO_ERROR;
    map(mapped.data(), mapped_len + 1, src.data(), len16, "", &status);
    if (U_FAILURE(status)) return std::string(text);

    // mapped_len excludes the terminator. If the conversion back fails, the original text is
    // returned.
    return to_utf8(mapped.data(), mapped_len).value_or(std::string(text));
}

}  // namespace

std::string unicode_upper(std::string_view text) {
    return map_case(text, u_strToUpper);
}

std::string unicode_lower(std::string_view text) {
    return map_case(text, u_strToLower);
}

std::string search_fold(std::string_view text) {
    bool ascii = true;
    // A single byte at 0x80 or above sends the whole text through ICU: "Cafe" is lowered here to
    // "cafe", but "Café" is folded by ICU.
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status)) return std::string(text);
    auto utf16 = to_utf16(text);
    if (!utf16) return std::string(text);
    const std::vector<UChar>& src = *utf16;
    const auto len16 = static_cast<std::int32_t>(src.size() - 1);

    // Folding can lengthen a text (one "ß" becomes "ss", one ligature three letters).
    std::vector<UChar> folded(static_cast<std::size_t>(len16) * 3 + 8);
    status = U_ZERO_ERROR;
    std::int32_t folded_len = unorm2_normalize(fold, src.data(), len16, folded.data(),
                                               static_cast<std::int32_t>(folded.size()), &status);
    // If the buffer is still too short, ICU reports the true length and the fold is redone with a
    // buffer of exactly that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        folded.resize(static_cast<std::size_t>(folded_len) + 1);
        status = U_ZERO_ERROR;
        folded_len = unorm2_normalize(fold, src.data(), len16, folded.data(),
                                      static_cast<std::int32_t>(folded.size()), &status);
    }
    if (U_FAILURE(status)) return std::string(text);

    return to_utf8(folded.data(), folded_len).value_or(std::string(text));
}

std::string first_code_point(std::string_view text) {
    if (text.empty()) return {};
    std::int32_t i = 0;
    UChar32 c = next_code_point(text, i);
    // A broken first sequence yields the UTF-8 bytes of U+FFFD instead of the raw bytes.
    if (c < 0) return "\xEF\xBF\xBD";
    // `i` now sits just past the first code point, so the substring is its whole UTF-8 sequence;
    // "čaj" gives the two bytes of "č".
    return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

}  // namespace kestrova
