/*
 * These tests pin a reader that turns written dates into seconds since 1970 UTC, and a writer that
 * shows such an instant on India's clock. Tables fix the accepted and refused forms, a sweep
 * compares the calendar with std::chrono, and a round trip feeds the writer's text back to the
 * reader. The expected instants come from two helpers, one for UTC fields and one for Indian time,
 * which the tables, the sweep and the round trip share.
 */
#include "text/written_date.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Instants computed by std::chrono, not by the reader's own arithmetic.
std::int64_t utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
    using namespace std::chrono;
    // A day past the month's end is not refused here: chrono carries 30 February on into March.
    // Callers therefore pass real dates, or check ok() first as the sweep does.
    const sys_days midnight{year{y} / month{m} / day{d}};
    return duration_cast<seconds>(midnight.time_since_epoch()).count() + hour * 3600 + minute * 60 + second;
}
// 19800 seconds, a whole number of minutes, so a minute starts at the same instant on both clocks.
constexpr std::int64_t kIst = 5 * 3600 + 30 * 60;
// India's clock is ahead of UTC, so the offset is subtracted: 2021-01-01 00:00 here is 2020-12-31
// 18:30 UTC.
std::int64_t ist(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
    return utc(y, m, d, hour, minute, second) - kIst;
}

// Used in both directions: the reader's table takes the text as input and the instant as the
// expected result, the writer's table the reverse.
struct DateCase {
    std::string_view text;
    std::int64_t instant;
};

// A text without a zone is read as Indian time, and a date without a time as midnight there.
// Fractions of a second are dropped, not rounded: 59.999999999 stays second 59. In twelve-hour
// times 12 AM is hour 0 and 12 PM is hour 12.
TEST(WrittenDate, ReadsTheFormsTenderDataWrites) {
    const std::vector<DateCase> cases = {
        // RFC 3339, as OCDS writes it
        {"2017-05-31T10:00:00Z", utc(2017, 5, 31, 10)},
        {"2017-05-31t10:00:00z", utc(2017, 5, 31, 10)},
        {"2017-05-31 10:00:00Z", utc(2017, 5, 31, 10)},
        {"2026-11-20T15:00:00+05:30", ist(2026, 11, 20, 15)},
        {"2026-11-20T15:00:00+0530", ist(2026, 11, 20, 15)},
        {"2015-12-22T00:00:00-06:00", utc(2015, 12, 22, 6)},
        {"2015-12-22T00:00:00-00:00", utc(2015, 12, 22)},
        {"2017-05-31T10:00:00.123Z", utc(2017, 5, 31, 10)},
        {"2017-05-31T10:00:59.999999999+00:00", utc(2017, 5, 31, 10, 0, 59)},
        {"2026-11-20T15:00", ist(2026, 11, 20, 15)},
        {"2026-11-20T15:00Z", utc(2026, 11, 20, 15)},
        {"2026-11-20", ist(2026, 11, 20)},
        // offsets that carry the instant into another day, month or year
        {"2020-12-31T23:30:00-06:00", utc(2021, 1, 1, 5, 30)},
        {"2021-01-01T02:00:00+05:30", utc(2020, 12, 31, 20, 30)},
        {"2021-03-01T00:00:00+14:00", utc(2021, 2, 28, 10)},
        {"2021-01-01 03:00", utc(2020, 12, 31, 21, 30)},
        {"2021-01-01", utc(2020, 12, 31, 18, 30)},
        // the catalogues' own
        {"2026-11-20 15:00 IST", ist(2026, 11, 20, 15)},
        {"2026-11-20 15:00 ist", ist(2026, 11, 20, 15)},
        {"2026-11-20T15:00:30 IST", ist(2026, 11, 20, 15, 0, 30)},
        // the portals': the month by name, twelve hours
        {"11-Jun-2021 06:00 PM", ist(2021, 6, 11, 18)},
        {"11-jun-2021 06:00 pm", ist(2021, 6, 11, 18)},
        {"11-JUNE-2021 06:00PM", ist(2021, 6, 11, 18)},
        {"11-Jun-2021 06:00:30 AM", ist(2021, 6, 11, 6, 0, 30)},
        {"11-Jun-2021 6:05 am", ist(2021, 6, 11, 6, 5)},
        {"11-Jun-2021 06:00 PM IST", ist(2021, 6, 11, 18)},
        {"11-Jun-2021", ist(2021, 6, 11)},
        {"05-Sept-2021", ist(2021, 9, 5)},
        {"05-September-2021", ist(2021, 9, 5)},
        {"1-Dec-2021 18:00", ist(2021, 12, 1, 18)},
        {"01-Jan-2021 12:00 AM", ist(2021, 1, 1, 0)},
        {"01-Jan-2021 12:59 AM", ist(2021, 1, 1, 0, 59)},
        {"01-Jan-2021 01:00 AM", ist(2021, 1, 1, 1)},
        {"01-Jan-2021 12:00 PM", ist(2021, 1, 1, 12)},
        {"01-Jan-2021 12:30 PM", ist(2021, 1, 1, 12, 30)},
        {"01-Jan-2021 01:00 PM", ist(2021, 1, 1, 13)},
        {"01-Jan-2021 11:59 PM", ist(2021, 1, 1, 23, 59)},
        // day first, in figures
        {"19-07-2021", ist(2021, 7, 19)},
        {"19/07/2021", ist(2021, 7, 19)},
        {"19-07-2021 14:30", ist(2021, 7, 19, 14, 30)},
        {"19/07/2021 14:30:15", ist(2021, 7, 19, 14, 30, 15)},
        {"1/7/2021 9:05", ist(2021, 7, 1, 9, 5)},
        {"19/07/2021 02:30 PM", ist(2021, 7, 19, 14, 30)},
        // leap days
        {"2024-02-29", ist(2024, 2, 29)},
        {"2000-02-29T00:00:00Z", utc(2000, 2, 29)},
        {"29-Feb-2024", ist(2024, 2, 29)},
        {"29/02/1600", ist(1600, 2, 29)},
        // the ends of the range, and white space around
        {"0001-01-01T00:00:00Z", utc(1, 1, 1)},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
        {"  2026-11-20 15:00 IST \r\n", ist(2026, 11, 20, 15)},
        {"\t11-Jun-2021\t06:00\tPM\t", ist(2021, 6, 11, 18)},
    };
    for (const DateCase& c : cases) {
        // Comparing optionals lets a refused text fail its own case and the loop go on, with no
        // empty optional dereferenced.
        EXPECT_EQ(read_written_date(c.text), std::optional<std::int64_t>(c.instant)) << c.text;
    }
}

// One stray character refuses the whole text; no valid beginning is salvaged. Some parts are fine
// only in other company: a zone needs a time before it, and the T separator goes with the
// year-first form, so 20-11-2026T10:00 is refused.
TEST(WrittenDate, RefusesEveryOtherText) {
    const std::vector<std::string> texts = {
        "", " ", "tomorrow", "2026", "2026-11", "-2026-11-20", "+2026-11-20", "2026/11/20", "2026-1-20", "2026-11-2",
        // fields out of range
        "2026-13-01", "2026-00-10", "2026-11-31", "2026-11-00", "0000-01-01", "10000-01-01", "2023-02-29",
        "1900-02-29", "2100-02-29", "29/02/2023", "29-Feb-1900", "32-01-2021", "31-04-2021", "00-01-2021",
        "2026-11-20T24:00", "2026-11-20T23:60", "2026-11-20T23:59:60Z", "2026-11-20T-1:00",
        // offsets
        "2026-11-20T10:00:00+24:00", "2026-11-20T10:00:00+05:60", "2026-11-20T10:00:00+5:30",
        "2026-11-20T10:00:00+05:3", "2026-11-20T10:00:00+05", "2026-11-20T10:00:00+053", "2026-11-20T10:00:00+05300",
        "2026-11-20T10:00:00 +05:30", "2026-11-20T10:00:00ZZ", "2026-11-20Z", "2026-11-20 IST",
        "2026-11-20 10:00 PST", "2026-11-20 10:00 IST IST", "2026-11-20 10:00IST", "2026-11-20 10:00 PM Z",
        "2026-11-20 10:00 PM +05:30",
        // times cut short or run on
        "2026-11-20T", "2026-11-20T10", "2026-11-20T10:0", "2026-11-20T10:000", "2026-11-20T100:00",
        "2026-11-20T10:00:", "2026-11-20T10:00:0", "2026-11-20T10:00:00.", "2026-11-20T10:00.5", "2026-11-20T10:00:00Zjunk",
        "2026-11-2010:00", "20-11-2026T10:00",
        // twelve hours
        "11-Jun-2021 13:00 PM", "11-Jun-2021 00:30 AM", "11-Jun-2021 06:00 XM", "11-Jun-2021 06:00 P",
        "11-Jun-2021 06:00 PMT", "11-Jun-2021 06:00 AM PM",
        // day first
        "11-Jum-2021", "11-Ju-2021", "11-Junee-2021", "11/Jun/2021", "11 Jun 2021", "Jun-11-2021", "19-07/2021",
        "123-07-2021", "19-07-21", "19-07-20211", "19-007-2021", "19.07.2021",
        // digits without end
        std::string(10000, '9'), "2026-11-20T" + std::string(10000, '0') + "1:00",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(read_written_date(text), std::nullopt) << '"' << text << '"';
    }
}

// The reader's calendar against std::chrono's over every day of every year
// it reads, and over the days a month does not have: each written in one of
// the three date forms in turn.
TEST(WrittenDate, EveryDayOfYearsOneToNineThousandNineHundredNinetyNine) {
    using namespace std::chrono;
    // Indexed from 0, hence m - 1 below.
    constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Holds the longest form, 11 characters, with no terminator; the size kept beside it marks the
    // end.
    char text[16];
    // Fills from the last digit backwards, so short values get leading zeros: 7 at width 4 becomes
    // 0007. Digits beyond the width would be lost, which years up to 9999 and two-digit days and
    // months avoid.
    const auto put = [](char* out, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    };
    long read = 0;
    long wrong = 0;
    std::string first_wrong;
    for (int y = 1; y <= 9999; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned d = 1; d <= 31; ++d) {
                std::size_t size = 0;
                // Neighbouring days take different forms. For 11 June 2021 the sum is 2038, which
                // leaves 1, so it is written 11/06/2021.
                switch ((y + m + d) % 3) {
                case 0:  // YYYY-MM-DD
                    put(text, y, 4);
                    text[4] = '-';
                    put(text + 5, static_cast<int>(m), 2);
                    text[7] = '-';
                    put(text + 8, static_cast<int>(d), 2);
                    size = 10;
                    break;
                case 1:  // DD/MM/YYYY
                    put(text, static_cast<int>(d), 2);
                    text[2] = '/';
                    put(text + 3, static_cast<int>(m), 2);
                    text[5] = '/';
                    put(text + 6, y, 4);
                    size = 10;
                    break;
                default:  // DD-Mon-YYYY
                    put(text, static_cast<int>(d), 2);
                    text[2] = '-';
                    kMonths[m - 1].copy(text + 3, 3);
                    text[6] = '-';
                    put(text + 7, y, 4);
                    size = 11;
                    break;
                }
                const std::string_view written(text, size);
                // year_month_day can hold a day that does not exist, such as 31 April; ok() then
                // tells whether the reader should accept or refuse it.
                const year_month_day date{year{y}, month{m}, day{d}};
                const auto got = read_written_date(written);
                read += got.has_value() ? 1 : 0;
                // Counted rather than asserted one by one: an assertion per
                // day costs seconds in the sanitizer build.
                const bool right = date.ok() ? got == ist(y, m, d) : !got.has_value();
                // The count rises only on a mismatch, and the old value is 0 just once, so only
                // the first bad text is kept. It is copied, since the buffer is overwritten on the
                // next turn.
                if (!right && wrong++ == 0) first_wrong = written;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first: " << first_wrong;
    // The loops try 9999 * 12 * 31 = 3719628 combinations, of which 67569 are not real days. The
    // fixed total also catches a sweep that skips part of the range, which a zero mismatch count
    // would not show.
    EXPECT_EQ(read, 3652059);  // the days from 0001-01-01 to 9999-12-31
}

// Seconds are cut towards the earlier minute, before 1970 too: 59 still shows 05:30, while -1
// shows 05:29 and not 05:30.
TEST(WrittenDate, IstTextShowsTheInstantOnIndiasClock) {
    const std::vector<DateCase> cases = {
        {"1970-01-01 05:30 IST", 0},
        {"1970-01-01 05:29 IST", -1},
        {"1970-01-01 05:30 IST", 59},
        {"1970-01-01 05:31 IST", 60},
        {"2026-11-20 15:00 IST", utc(2026, 11, 20, 9, 30)},
        {"2021-01-01 00:00 IST", utc(2020, 12, 31, 18, 30)},
        {"2020-12-31 23:59 IST", utc(2020, 12, 31, 18, 29, 59)},
        {"2024-02-29 05:30 IST", utc(2024, 2, 29)},
        {"0001-01-01 00:00 IST", ist(1, 1, 1)},
        {"9999-12-31 23:59 IST", ist(9999, 12, 31, 23, 59, 59)},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(ist_text(c.instant), c.text) << c.instant;
    }
    // Instants no date reads to are still written, to the year they fall in.
    EXPECT_EQ(ist_text(ist(1, 1, 1) - 1), "0000-12-31 23:59 IST");
    // Years widen past four digits when needed; the reader refuses such a text, so the round trip
    // below stops at 9999.
    EXPECT_EQ(ist_text(ist(9999, 12, 31, 23, 59, 59) + 1), "10000-01-01 00:00 IST");
    // Adding the 19800 seconds to the largest int64 would overflow, so the shift to India's clock
    // cannot be a plain addition in that type. The smallest value checks the other end, where the
    // year is negative.
    EXPECT_EQ(ist_text(std::numeric_limits<std::int64_t>::max()), "292277026596-12-04 21:00 IST");
    EXPECT_EQ(ist_text(std::numeric_limits<std::int64_t>::min()), "-292277022657-01-27 13:59 IST");
}

// ist_text is what the catalogues write and read_written_date reads back:
// every instant of the years it reads comes back to its minute.
TEST(WrittenDate, IstTextReadsBackToTheMinute) {
    const std::int64_t first = ist(1, 1, 1);
    const std::int64_t last = ist(9999, 12, 31, 23, 59, 59);
    // Edges a random draw would hardly hit: both ends of the range, the minutes around 1970 in
    // UTC, and -kIst, which is midnight starting 1970 in India, with the second before it.
    std::vector<std::int64_t> instants = {first, first + 59, last, -1, 0, 1, 59, 60, -kIst, -kIst - 1};
    // A fixed seed makes a failing run repeat with the same instants.
    std::mt19937_64 random(20261120);
    // Both bounds are included, so no draw leaves the years the reader accepts.
    std::uniform_int_distribution<std::int64_t> any(first, last);
    for (int i = 0; i < 100000; ++i) instants.push_back(any(random));
    for (const std::int64_t instant : instants) {
        // Division truncates towards zero, so negative instants inside a minute need one more
        // minute taken off. For -1 the quotient gives 0 and the remainder -1, so the result is
        // -60; for -60 the remainder is 0 and it stays -60.
        const std::int64_t minute = instant / 60 * 60 - (instant % 60 < 0 ? 60 : 0);
        EXPECT_EQ(read_written_date(ist_text(instant)), std::optional<std::int64_t>(minute)) << instant;
    }
}

}  // namespace
}  // namespace quillon
