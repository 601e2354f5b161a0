// The strict date reader every document and report uses.
#include "models/dates.h"

#include <gtest/gtest.h>

using namespace kestrova;

// strict_date returns the trimmed text for a real calendar date in exact YYYY-MM-DD form, and
// nothing otherwise. 1900 is not a leap year (divisible by 100, not by 400), while 2000 is.
TEST(StrictDate, AcceptsOnlyWholeRealDates) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    };
    const Case cases[] = {
        {"2026-03-01", "2026-03-01"},
        {"  2026-03-01\t", "2026-03-01"},  // stored trimmed
        {"\xC2\xA0"
         "2026-03-01",
         "2026-03-01"},                // no-break space is white space too
        {"2024-02-29", "2024-02-29"},  // leap year
        {"2000-02-29", "2000-02-29"},
        {"0001-01-01", "0001-01-01"},
        {"9999-12-31", "9999-12-31"},
        {"2026-3-1", nullptr},
        {"2026-03-1", nullptr},
        {"26-03-01", nullptr},
        {"2026-02-29", nullptr},
        {"1900-02-29", nullptr},
        {"2026-04-31", nullptr},
        {"2026-13-01", nullptr},
        {"2026-00-10", nullptr},
        {"2026-01-00", nullptr},
        {"2026/03/01", nullptr},
        {"2026-03-01x", nullptr},
        {"2026-03-01 10:00", nullptr},
        {"+026-03-01", nullptr},
        {"2026-0a-01", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"\xD9\xA2"
         "026-03-01",
         nullptr},  // an Arabic-Indic digit is not a digit here
    };
    for (const Case& c : cases) {
        const auto got = strict_date(c.text);
        if (c.stored) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.stored) << c.text;
        } else {
            // gtest builds the message only on failure, which here means got holds a value, so
            // *got is read only then.
            EXPECT_FALSE(got) << c.text << " read as " << *got;
        }
    }
    // parse_ymd itself does not trim.
    EXPECT_FALSE(parse_ymd(" 2026-03-01"));
}

TEST(StrictDate, FormatsAndMovesByCalendarDays) {
    using namespace std::chrono;
    const year_month_day d = *parse_ymd("2026-12-28");
    EXPECT_EQ(format_ymd(d), "2026-12-28");
    // Crossing the year end: 2026-12-28 plus 3 days reaches Dec 31, and 5 more give 2027-01-05.
    EXPECT_EQ(format_ymd(add_days(d, 8)), "2027-01-05");
    EXPECT_EQ(format_ymd(add_days(*parse_ymd("2024-03-01"), -1)), "2024-02-29");
    // The year is zero-padded to four digits.
    EXPECT_EQ(format_ymd(year_month_day{year{7}, month{1}, day{2}}), "0007-01-02");
}
