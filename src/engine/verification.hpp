#pragma once
// The "8-in-1" verification behind `quillon test`.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "engine/core/engine.hpp"

namespace quillon {

struct VerificationReport {
    bool all_passed = false;
    double ram_consumption_mb = 0.0;
    int services_verified = 0;
    std::string suite;
    std::uint64_t total_latency_micros = 0;
};

// A check of the suite that did not hold, named as the report shows it.
struct FailedCheck {
    std::string condition;
};

// Either a check that did not hold, or an error of an operation the suite
// ran, passed on unchanged.
using VerificationFailure = std::variant<FailedCheck, Error>;

// Runs the eight checks in order and returns the report, or the first
// failure; nothing is written anywhere. Leaves one more entry in the audit
// spine once the dispatch check has run.
[[nodiscard]] std::expected<VerificationReport, VerificationFailure> verify_services(SentinelEngine& engine);

}  // namespace quillon
