/*
 * Turns a system clock instant into UTC text, with zero, three, six or nine fraction digits,
 * whichever is the fewest that loses no nanoseconds.
 */
#include "time_text.hpp"

#include <fmt/format.h>

namespace quillon {

std::string rfc3339_utc(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(instant);
    // Rounds down, not toward zero, so an instant before 1970 still leaves a time of day from 0 up
    // to 24 hours.
    auto day = floor<days>(ns);
    const year_month_day ymd{day};
    auto rest = ns - day;
    const hh_mm_ss<nanoseconds> hms{rest};
    const auto nanos = hms.subseconds().count();
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    if (nanos != 0) {
        // 250000000 gives ".250", 1500000 gives ".001500" and 1500 gives ".000001500".
        if (nanos % 1000000 == 0) {
            out += fmt::format(".{:03}", nanos / 1000000);
        } else if (nanos % 1000 == 0) {
            out += fmt::format(".{:06}", nanos / 1000);
        } else {
            out += fmt::format(".{:09}", nanos);
        }
    }
    out += "+00:00";
    return out;
}

}  // namespace quillon
