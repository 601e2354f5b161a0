#pragma once
// Calendar dates as the documents and reports store them: "YYYY-MM-DD" text, read strictly.
// Every date typed by a user goes through strict_date, so only real calendar dates are stored
// and compared.
//   auto d = strict_date("  2026-02-28 ");   // "2026-02-28"
//   strict_date("2026-2-28");                // nothing: two digits for month and day
//   strict_date("2026-02-29");               // nothing: no such day
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The whole text as exactly four, two and two ASCII digits joined by "-", naming a real
// calendar day; nothing otherwise. No trimming.
std::optional<std::chrono::year_month_day> parse_ymd(std::string_view text);

// The text trimmed of white space, when that is a date parse_ymd accepts; the trimmed text is
// the form to store.
std::optional<std::string> strict_date(std::string_view text);

// "YYYY-MM-DD" of a valid day of the years 0 to 9999.
std::string format_ymd(std::chrono::year_month_day day);

// Today in local time.
std::chrono::year_month_day local_today();
std::string local_today_text();

// `day` moved by whole calendar days (negative: back).
std::chrono::year_month_day add_days(std::chrono::year_month_day day, int days);

}  // namespace kestrova
