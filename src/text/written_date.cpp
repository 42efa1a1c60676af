#include "text/written_date.hpp"

#include "text/ascii.hpp"

namespace quillon {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kIndiaOffset = 5 * 3600 + 30 * 60;

// Days from 1970-01-01 to a proleptic Gregorian date of year 1 or later
// (Howard Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;  // counted from March, so that a leap day ends its year
    const int era = year / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const auto day_of_year = static_cast<unsigned>((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1);
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}
static_assert(days_from_civil(1970, 1, 1) == 0 && days_from_civil(2000, 3, 1) == 11017);

constexpr int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The month an English name or its first three letters (or "Sept") names,
// or 0.
int month_named(std::string_view name) {
    constexpr std::string_view kNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                           "july",    "august",   "september", "october", "november", "december"};
    for (int i = 0; i < 12; ++i) {
        if (ascii::is_word(name, kNames[i]) || ascii::is_word(name, kNames[i].substr(0, 3))) return i + 1;
    }
    return ascii::is_word(name, "sept") ? 9 : 0;
}

// Where the reading of a date has got to, with the steps it reads by.
struct DateCursor {
    const char* p;
    const char* end;

    bool at_end() const { return p == end; }
    char next() const { return p != end ? *p : '\0'; }
    bool take(char c) {
        if (p == end || *p != c) return false;
        ++p;
        return true;
    }
    bool take_space() {
        const char* after = ascii::skip_space(p, end);
        const bool any = after != p;
        p = after;
        return any;
    }
    // The value of `fewest` to `most` digits; -1 when there are fewer or more.
    int number(int fewest, int most) {
        int value = 0;
        int count = 0;
        for (; p != end && ascii::is_digit(*p) && count < most; ++p, ++count) value = value * 10 + (*p - '0');
        return count < fewest || ascii::is_digit(next()) ? -1 : value;
    }
    // The value of exactly `width` digits, whatever follows them; -1 when
    // there are fewer.
    int fixed(int width) {
        int value = 0;
        for (int i = 0; i < width; ++i, ++p) {
            if (p == end || !ascii::is_digit(*p)) return -1;
            value = value * 10 + (*p - '0');
        }
        return value;
    }
    std::size_t digit_count() const {
        const char* q = p;
        while (q != end && ascii::is_digit(*q)) ++q;
        return static_cast<std::size_t>(q - p);
    }
    std::string_view letters() {
        const char* first = p;
        while (p != end && ascii::is_letter(*p)) ++p;
        return {first, static_cast<std::size_t>(p - first)};
    }
};

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// H:MM[:SS[.fraction]] with an optional AM or PM after it; false when the
// text there is none or a field is out of range.
bool read_clock(DateCursor& at, ClockTime& time, bool& twelve_hour) {
    time.hour = at.number(1, 2);
    if (time.hour < 0 || !at.take(':')) return false;
    time.minute = at.number(2, 2);
    if (time.minute < 0 || time.minute > 59) return false;
    if (at.take(':')) {
        time.second = at.number(2, 2);
        if (time.second < 0 || time.second > 59) return false;
        if (at.take('.')) {
            const std::size_t fraction = at.digit_count();
            if (fraction == 0) return false;
            at.p += fraction;
        }
    }
    const char* before = at.p;
    at.take_space();
    const std::string_view half = at.letters();
    twelve_hour = ascii::is_word(half, "am") || ascii::is_word(half, "pm");
    if (!twelve_hour) {
        at.p = before;
        return time.hour <= 23;
    }
    if (time.hour < 1 || time.hour > 12) return false;
    time.hour = time.hour % 12 + (ascii::lower(half[0]) == 'p' ? 12 : 0);
    return true;
}

// The zone after a time, as seconds east of UTC: India's when none is
// written; false when the text there is no zone.
bool read_zone(DateCursor& at, bool twelve_hour, std::int64_t& offset) {
    offset = kIndiaOffset;
    if (!twelve_hour && (at.take('Z') || at.take('z'))) {
        offset = 0;
    } else if (!twelve_hour && (at.next() == '+' || at.next() == '-')) {
        const bool west = *at.p++ == '-';
        const int hours = at.fixed(2);
        at.take(':');
        const int minutes = at.fixed(2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
        offset = (west ? -1 : 1) * (hours * 3600 + minutes * 60);
    } else if (at.take_space()) {
        return ascii::is_word(at.letters(), "ist");
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> read_written_date(std::string_view text) {
    text = ascii::trim_space(text);
    DateCursor at{text.data(), text.data() + text.size()};
    int year = -1;
    int month = -1;
    int day = -1;
    // The first field tells the forms apart: four digits begin a year, one
    // or two a day.
    const bool year_first = at.digit_count() == 4;
    if (year_first) {
        year = at.number(4, 4);
        if (!at.take('-') || (month = at.number(2, 2)) < 0 || !at.take('-') || (day = at.number(2, 2)) < 0) {
            return std::nullopt;
        }
    } else {
        day = at.number(1, 2);
        const char separator = at.next();
        if (day < 0 || (separator != '-' && separator != '/')) return std::nullopt;
        ++at.p;
        month = separator == '-' && ascii::is_letter(at.next()) ? month_named(at.letters()) : at.number(1, 2);
        if (month < 0 || !at.take(separator) || (year = at.number(4, 4)) < 0) return std::nullopt;
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;

    ClockTime time;
    std::int64_t offset = kIndiaOffset;
    if (!at.at_end()) {
        const bool t = year_first && (at.take('T') || at.take('t'));
        bool twelve_hour = false;
        if ((!t && !at.take_space()) || !read_clock(at, time, twelve_hour) || !read_zone(at, twelve_hour, offset) ||
            !at.at_end()) {
            return std::nullopt;
        }
    }
    return days_from_civil(year, month, day) * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second -
           offset;
}

}  // namespace quillon
