#include "text/time_text.hpp"

#include <charconv>
#include <string_view>

namespace quillon {
namespace {

// Writes `value` as exactly `width` decimal digits, zero-padded; 0 <= value < 10^width.
char* put_digits(char* out, long long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;    // 1-31
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (Howard
// Hinnant's civil_from_days), in 64 bits: std::chrono's years end at 32767,
// and an instant from outside is still written as the date it is.
CivilDate civil_from_days(std::int64_t days) {
    days += 719468;  // from 0000-03-01, so that a leap day ends its year
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(instant);
    auto day = floor<days>(ns);
    const year_month_day ymd{day};
    auto rest = ns - day;
    const hh_mm_ss<nanoseconds> hms{rest};
    const auto nanos = hms.subseconds().count();
    const int year = static_cast<int>(ymd.year());

    // Every dispatch writes two of these: digits put by hand cost a fraction
    // of a formatter's pass over its pattern. `ns` counts nanoseconds in 64
    // bits, which spans the years 1677 to 2262: the year has four digits.
    char buffer[40];
    char* p = buffer;
    p = put_digits(p, year, 4);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(ymd.month()), 2);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(ymd.day()), 2);
    *p++ = 'T';
    p = put_digits(p, hms.hours().count(), 2);
    *p++ = ':';
    p = put_digits(p, hms.minutes().count(), 2);
    *p++ = ':';
    p = put_digits(p, hms.seconds().count(), 2);
    if (nanos != 0) {
        *p++ = '.';
        if (nanos % 1000000 == 0) {
            p = put_digits(p, nanos / 1000000, 3);
        } else if (nanos % 1000 == 0) {
            p = put_digits(p, nanos / 1000, 6);
        } else {
            p = put_digits(p, nanos, 9);
        }
    }
    for (const char c : std::string_view("+00:00")) *p++ = c;
    return std::string(buffer, p);
}

std::string ist_text(std::int64_t seconds) {
    constexpr std::int64_t kDay = 86400;
    constexpr std::int64_t kIstOffset = 5 * 3600 + 30 * 60;
    // The day and the second in it taken apart before the offset is added,
    // so that no instant overflows.
    std::int64_t days = seconds / kDay;
    std::int64_t second = seconds % kDay;
    if (second < 0) {
        second += kDay;
        --days;
    }
    second += kIstOffset;
    if (second >= kDay) {
        second -= kDay;
        ++days;
    }
    const CivilDate date = civil_from_days(days);

    char buffer[48];
    char* p = buffer;
    if (date.year >= 0 && date.year <= 9999) {
        p = put_digits(p, date.year, 4);
    } else {
        p = std::to_chars(p, buffer + 24, date.year).ptr;
    }
    *p++ = '-';
    p = put_digits(p, date.month, 2);
    *p++ = '-';
    p = put_digits(p, date.day, 2);
    *p++ = ' ';
    p = put_digits(p, second / 3600, 2);
    *p++ = ':';
    p = put_digits(p, second / 60 % 60, 2);
    for (const char c : std::string_view(" IST")) *p++ = c;
    return std::string(buffer, p);
}

}  // namespace quillon
