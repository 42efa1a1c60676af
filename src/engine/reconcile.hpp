#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

namespace quillon {

// float64 → uint64 by truncation toward zero, saturating: NaN and negatives
// give 0, values at or above 2^64 give 2^64 - 1.
[[nodiscard]] std::uint64_t saturating_u64(double value);

// The GST 2B reconciliation summary; reads no engine state, takes no lock.
// matched = count × 0.96 in float64, truncated.
[[nodiscard]] nlohmann::json reconcile_gst(std::uint64_t invoice_count);

}  // namespace quillon
