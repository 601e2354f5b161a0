// The UI language, the lookup over the translation table, placeholder filling and number text.
#include "i18n/i18n.h"
#include "i18n/white_space.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_map>

namespace kestrova {

// tr, format_money and format_qty read it with relaxed ordering. Only the value 1 selects
// Slovenian; any other value gives English.
std::atomic<std::uint8_t> ui_language{0};

namespace {

// UTF-8 forms of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // U+0085
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                  // U+2000 to U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",  // U+2028, U+2029
    "\xE2\x80\xAF",                  // U+202F
    "\xE2\x81\x9F",                  // U+205F
    "\xE3\x80\x80",                  // U+3000
};

using TranslationMap = std::unordered_map<std::string_view, std::string_view>;

// build_translation_map sets it with release ordering, and translation_map_built reads it with
// acquire.
std::atomic<bool> map_built{false};

TranslationMap build_translation_map() {
    const auto table = translation_table();
    TranslationMap map;
    map.reserve(table.size());
    // insert_or_assign lets a later entry win. A duplicate English text in the table keeps its
    // last translation, and an added text overrides the table's entry.
    for (const Translation& t : table) map.insert_or_assign(t.en, t.sl);
    for (const Translation& t : added_translations()) map.insert_or_assign(t.en, t.sl);
    map_built.store(true, std::memory_order_release);
    return map;
}

// Built on the first Slovenian lookup; the function-local static makes other threads wait for it.
const TranslationMap& translation_map() {
    static const TranslationMap map = build_translation_map();
    return map;
}

// Writes `magnitude` in decimal digits, most significant first, into the end of `buf`; returns the
// start.
char* write_digits(std::uint64_t magnitude, char* end) {
    // The do-while still writes one digit, "0", for a magnitude of 0.
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return p;
}

std::uint64_t magnitude_of(std::int64_t v) {
    // Negating in unsigned arithmetic keeps the most negative int64 valid: its magnitude, 2^63,
    // fits in uint64_t.
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

std::size_t white_space_prefix(std::string_view s) {
    // Returns the length of the first table entry the text starts with. At most one entry can
    // match, since no complete UTF-8 character is the beginning of another.
    for (std::string_view ws : kWhiteSpace)
        if (s.starts_with(ws)) return ws.size();
    return 0;
}

std::size_t white_space_suffix(std::string_view s) {
    for (std::string_view ws : kWhiteSpace)
        if (s.ends_with(ws)) return ws.size();
    return 0;
}

// Strips one character per pass until none is left at that end, so a leading space followed by a
// no-break space takes two passes.
std::string_view trim_white_space(std::string_view s) {
    while (std::size_t n = white_space_prefix(s)) s.remove_prefix(n);
    while (std::size_t n = white_space_suffix(s)) s.remove_suffix(n);
    return s;
}

bool is_slovenian(std::string_view code) {
    const std::string_view t = trim_white_space(code);
    // The length is checked in bytes after trimming. " SL\n" trims to "SL", lowers to "sl" and
    // matches; "slov" is refused.
    if (t.size() < 2 || t.size() > 3) return false;
    std::string lower(t);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower == "sl" || lower == "si" || lower == "slv";
}

void set_ui_language(std::string_view code) {
    ui_language.store(is_slovenian(code) ? 1 : 0);
}

std::span<const Translation> translations_for_page() {
    if (ui_language.load(std::memory_order_relaxed) != 1) return {};
    return translation_table();
}

bool translation_map_built() {
    return map_built.load(std::memory_order_acquire);
}

std::string_view tr(std::string_view text) {
    // The returned view points at the map's translation or at the argument itself.
    if (ui_language.load(std::memory_order_relaxed) != 1) return text;
    const TranslationMap& map = translation_map();
    const auto it = map.find(text);
    return it == map.end() ? text : it->second;
}

std::string tr_fmt(std::string_view text, std::initializer_list<FmtArg> args) {
    // One scan of the looked-up text: an argument's own text is copied, never read again as a
    // template, so a name holding "{1}" cannot pull in another argument.
    const std::string_view tmpl = tr(text);
    const FmtArg* const first = args.begin();
    const std::size_t count = args.size();
    std::string out;
    out.reserve(tmpl.size() + 16 * count);
    std::size_t i = 0;
    while (i < tmpl.size()) {
        const char c = tmpl[i];
        if (c == '{') {
            std::size_t j = i + 1;
            while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9') ++j;
            const std::size_t digits = j - i - 1;
            // Canonical decimal only: "{0}", "{12}", never "{01}".
            if (digits > 0 && digits <= 9 && j < tmpl.size() && tmpl[j] == '}' &&
                (digits == 1 || tmpl[i + 1] != '0')) {
                // With at most nine digits, n stays below 10^9, so the sum cannot overflow.
                std::size_t n = 0;
                for (std::size_t k = i + 1; k < j; ++k)
                    n = n * 10 + static_cast<std::size_t>(tmpl[k] - '0');
                // An index of count or more, such as "{2}" with two arguments, falls through and
                // is copied as written. So are "{x}", "{01}" and a lone "{".
                if (n < count) {
                    out += first[n].text;
                    i = j + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::string format_money(std::int64_t cents) {
    const bool sl = ui_language.load(std::memory_order_relaxed) == 1;
    const char thousands = sl ? '.' : ',';
    const char decimal = sl ? ',' : '.';
    const std::uint64_t magnitude = magnitude_of(cents);
    const std::uint64_t units = magnitude / 100;
    const auto hundredths = static_cast<unsigned>(magnitude % 100);

    // Twenty characters hold the 20 digits of the largest uint64_t.
    std::array<char, 20> digits{};
    char* const end = digits.data() + digits.size();
    const char* const first = write_digits(units, end);
    const auto count = static_cast<std::size_t>(end - first);

    std::string out;
    out.reserve(32);
    if (cents < 0) out.push_back('-');
    for (std::size_t i = 0; i < count; ++i) {
        // A separator goes before each digit that has a multiple of three digits after it. For
        // example, -123456 cents gives units 1234 and count 4, so the separator goes before index
        // 1, and the English result is "-1,234.56".
        if (i != 0 && (count - i) % 3 == 0) out.push_back(thousands);
        out.push_back(first[i]);
    }
    out.push_back(decimal);
    out.push_back(static_cast<char>('0' + hundredths / 10));
    out.push_back(static_cast<char>('0' + hundredths % 10));
    return out;
}

std::string format_qty(double value) {
    const double rounded = std::round(value);
    std::string out;
    // A value within 1e-9 of a whole number is printed as that integer, with no decimal part.
    if (std::fabs(value - rounded) < 1e-9) {
        std::int64_t whole;
        // Values of 2^63 and above, or -2^63 and below, saturate instead of converting, because
        // converting an out-of-range double to int64_t is undefined.
        if (rounded >= 9223372036854775808.0) {
            whole = std::numeric_limits<std::int64_t>::max();
        } else if (rounded <= -9223372036854775808.0) {
            whole = std::numeric_limits<std::int64_t>::min();
        } else {
            whole = static_cast<std::int64_t>(rounded);  // -0.0 becomes 0
        }
        return u64_to_decimal(whole);
    }
    if (std::isnan(value)) {
        out = "NaN";
    } else if (std::isinf(value)) {
        out = value < 0 ? "-inf" : "inf";
    } else {
        // Big enough for the longest positional form (the smallest subnormal has 324 fraction
        // digits).
        std::array<char, 400> buf{};
        const auto [ptr, ec] =
            std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
        // If to_chars fails, out stays empty. The fixed format never uses an exponent.
        if (ec == std::errc{}) out.assign(buf.data(), ptr);
    }
    const char decimal = ui_language.load(std::memory_order_relaxed) == 1 ? ',' : '.';
    // For Slovenian, only the decimal point is swapped; no grouping is added.
    for (char& c : out) {
        if (c == '.') c = decimal;
    }
    return out;
}

// Shares write_digits and magnitude_of with format_money, so the most negative int64 prints in
// full.
std::string u64_to_decimal(std::int64_t value) {
    std::array<char, 20> digits{};
    char* const end = digits.data() + digits.size();
    const char* const first = write_digits(magnitude_of(value), end);
    std::string out;
    out.reserve(21);
    if (value < 0) out.push_back('-');
    out.append(first, static_cast<std::size_t>(end - first));
    return out;
}

}  // namespace kestrova
