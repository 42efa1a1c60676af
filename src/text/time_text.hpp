#pragma once
#include <chrono>
#include <string>

namespace quillon {

// UTC RFC 3339 with "+00:00"; fraction left out when zero, else 3, 6 or 9 digits.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point instant);

}  // namespace quillon
