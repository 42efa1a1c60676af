#pragma once
// The "8-in-1" verification behind `quillon test`.
#include <expected>

#include <nlohmann/json.hpp>

#include "engine.hpp"
#include "error.hpp"

namespace quillon {

// Runs the eight checks in order and returns the report. A failed check stops
// the program at once (status 1, the condition on standard error, nothing more
// on standard output); a dispatch error is returned unchanged. Leaves one more
// entry in the audit spine.
[[nodiscard]] std::expected<nlohmann::json, Error> verify_services(SentinelEngine& engine);

// "[SUCCESS] All 8 Services Verified in 245 µs (0.245 ms)." from a report.
[[nodiscard]] std::string success_line(const nlohmann::json& report);

// Prints the start line, verifies, then the success line and the PASSED lines.
[[nodiscard]] std::expected<void, Error> run_verification(SentinelEngine& engine);

}  // namespace quillon
