#include "text/time_text.hpp"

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

}  // namespace quillon
