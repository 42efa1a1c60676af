#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kReconciliationComplete = "RECONCILIATION_COMPLETE";

// The GST 2B reconciliation summary.
struct Reconciliation {
    std::string status;  // kReconciliationComplete
    std::string audit_compliance;
    std::uint64_t total_purchases_scanned = 0;
    std::uint64_t exact_matched_itc = 0;
    std::uint64_t mismatch_count = 0;
    double reconciliation_time_ms = 0.0;
};

// float64 → uint64 by truncation toward zero, saturating: NaN and negatives
// give 0, values at or above 2^64 give 2^64 - 1.
[[nodiscard]] std::uint64_t saturating_u64(double value);

// Reads no engine state, takes no lock. matched = count × 0.96 in float64,
// truncated; mismatched = count - matched, never below 0.
[[nodiscard]] Reconciliation reconcile_gst(std::uint64_t invoice_count);

}  // namespace quillon
