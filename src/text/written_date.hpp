#pragma once
// Dates and times as tender data writes them, for the catalogue readers of
// outside data: OCDS's RFC 3339 ("2017-05-31T10:00:00Z",
// "2015-12-22T00:00:00-06:00"), the portals' "11-Jun-2021 06:00 PM" and
// "19-07-2021", and the catalogues' own "2026-11-20 15:00 IST".
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/time_text.hpp"  // ist_text, the form read back here

namespace quillon {

// An instant read from a written date: seconds since 1970-01-01T00:00:00Z.
// White space around the text is passed over; letters are read in any case.
// The text is a date, then optionally a time, then optionally a zone:
// - date: YYYY-MM-DD; DD-MM-YYYY or DD/MM/YYYY (day first, day and month of
//   one or two digits); DD-Mon-YYYY with the month's English name, of three
//   letters ("Jun", also "Sept") or whole ("June");
// - time, after white space (or "T" after YYYY-MM-DD): H:MM, H:MM:SS or
//   H:MM:SS.fraction, the hour of one or two digits and the fraction
//   dropped; then optionally "AM" or "PM", white space before it or not,
//   the hour 1-12 then (12 AM is midnight);
// - zone: "Z", or an offset +HH:MM, -HH:MM, +HHMM or -HHMM, straight after
//   a time without AM or PM; or "IST" after white space.
// A time without a zone, and a date without a time (at 00:00), are India's
// (+05:30). Every field is checked: a year 0001-9999, a day that its month
// has (29 February in leap years only), hours 0-23, minutes and seconds
// 0-59 (no leap second), an offset's hours 0-23 and minutes 0-59. Anything
// else is nullopt. Allocates nothing and reads no locale.
[[nodiscard]] std::optional<std::int64_t> read_written_date(std::string_view text);

}  // namespace quillon
