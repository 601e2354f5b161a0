/*
 * Reads, writes and moves "YYYY-MM-DD" dates. parse_ymd checks the shape and digits, then lets
 * year_month_day judge whether the day exists. strict_date trims before parsing. format_ymd
 * zero-pads each field. local_today reads the C clock, and add_days counts through sys_days.
 */
#include "models/dates.h"

#include <cstdio>
#include <ctime>

#include "i18n/white_space.h"

namespace kestrova {

namespace {

// The digits at [at, at + n) as a number, or -1 when any of them is not an ASCII digit.
int digits(std::string_view text, std::size_t at, std::size_t n) {
    // Callers keep at + n within the text. Signs and spaces fail the digit test, so no value is
    // negative except the -1 marker.
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<std::chrono::year_month_day> parse_ymd(std::string_view text) {
    // Length and dashes are checked first, so every index read by digits is in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{y},
                                          std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    // ok() rejects month 13 or 2026-02-29 but accepts 2024-02-29.
    if (!day.ok()) return std::nullopt;
    return day;
}

std::optional<std::string> strict_date(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (!parse_ymd(t)) return std::nullopt;
    // The trimmed text is returned, so the stored form carries no surrounding white space.
    return std::string(t);
}

std::string format_ymd(std::chrono::year_month_day day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buf;
}

std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // tm counts years from 1900 and months from 0, hence the offsets below.
    localtime_r(&now, &tm);
    return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string local_today_text() {
    return format_ymd(local_today());
}

std::chrono::year_month_day add_days(std::chrono::year_month_day day, int days) {
    // Going through sys_days carries across month and year ends: 2026-02-28 plus 1 gives
    // 2026-03-01.
    return std::chrono::year_month_day{std::chrono::sys_days{day} + std::chrono::days{days}};
}

}  // namespace kestrova
