/*
 * Turns a receipt's ZOI, tax number and issue time into the 60-digit QR text: 39 decimal ZOI
 * digits, 8 tax digits, 12 time digits and a control digit. The helpers read their input
 * leniently, and fiscal_qr_data puts 0 or the local clock in place of anything unreadable instead
 * of failing.
 */
#include "fiscal/qr_data.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "i18n/white_space.h"

namespace kestrova::fiscal {

std::optional<std::uint32_t> parse_tax_number(std::string_view text) {
    std::uint32_t value = 0;
    int digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        // Non-digits are skipped, so "SI 0123 4567" gives 1234567 with 8 digits counted; a ninth
        // digit stops the scan at once.
        if (++digits > 8) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (digits != 8) return std::nullopt;
    return value;
}

namespace {

// The ZOI as a 128-bit value; 0 for empty text, a non-hex character or more than 128 bits.
unsigned __int128 read_zoi(std::string_view text) {
    text = trim_white_space(text);
    unsigned __int128 value = 0;
    int significant = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        // Leading zeros do not count toward the 32 significant hex digits, so the shift never
        // drops a set bit.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 32) return 0;
        value = (value << 4) | static_cast<unsigned>(d);
    }
    return value;
}

// Strict "%Y-%m-%d %H:%M:%S" of whole digits; the fields as a broken-down time.
std::optional<std::tm> read_time(std::string_view text) {
    text = trim_white_space(text);
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    std::tm t{};
    t.tm_year = num(0, 4) - 1900;
    t.tm_mon = num(5, 2) - 1;
    t.tm_mday = num(8, 2);
    t.tm_hour = num(11, 2);
    t.tm_min = num(14, 2);
    t.tm_sec = num(17, 2);
    // Each field is range-checked on its own: month 1 to 12, day 1 to 31, hour up to 23, minute up
    // to 59, second up to 60.
    if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 60)
        return std::nullopt;
    return t;
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

}  // namespace

std::string fiscal_qr_data(std::string_view zoi, std::uint32_t tax_number,
                           std::string_view issue_time) {
    std::array<char, 39> zoi_digits;
    unsigned __int128 v = read_zoi(zoi);
    // The digits are written from the last one back. 39 places hold the largest 128-bit value, so
    // no digit is lost, and short values get leading zeros.
    for (std::size_t i = zoi_digits.size(); i-- > 0;) {
        zoi_digits[i] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    const std::tm t = read_time(issue_time).value_or(local_now());
    char tail[32];
    // The tail is 8 + 6*2 = 20 characters. A tax number above 8 digits keeps its last 8, and the
    // year keeps its last two.
    std::snprintf(tail, sizeof tail, "%08u%02d%02d%02d%02d%02d%02d",
                  static_cast<unsigned>(tax_number % 100000000u), (t.tm_year + 1900) % 100,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string out(zoi_digits.data(), zoi_digits.size());
    out += tail;
    // The control digit is the sum of the 59 digits mod 10; a sum of 213 gives '3'.
    int sum = 0;
    for (char c : out) sum += c - '0';
    out.push_back(static_cast<char>('0' + sum % 10));
    return out;
}

}  // namespace kestrova::fiscal
