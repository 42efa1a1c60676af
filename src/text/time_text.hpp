#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace quillon {

// UTC RFC 3339 with "+00:00"; fraction left out when zero, else 3, 6 or 9 digits.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point instant);

// An instant, in seconds since 1970-01-01T00:00:00Z, as India's clocks show
// it: "YYYY-MM-DD HH:MM IST" (+05:30), the seconds dropped; the form the
// catalogues write and read_written_date (written_date.hpp) reads back. A
// year outside 0000-9999 is written with the digits and sign it needs.
[[nodiscard]] std::string ist_text(std::int64_t seconds);

}  // namespace quillon
