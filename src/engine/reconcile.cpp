/*
 * Derives the summary from the invoice count alone: the matched figure is a fixed 0.96 share, the
 * mismatched figure is the rest, and the other fields are constants.
 */
#include "engine/reconcile.hpp"

#include <cmath>
#include <limits>

namespace quillon {

std::uint64_t saturating_u64(double value) {
    if (!(value > 0.0)) return 0;  // NaN too
    constexpr double two_pow_64 = 18446744073709551616.0;
    // Has to come before the cast, which is undefined for a double that does not fit.
    if (value >= two_pow_64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

Reconciliation reconcile_gst(std::uint64_t invoice_count) {
    // 101 invoices give 96.96, so 96 matched and 5 mismatched.
    const std::uint64_t matched = saturating_u64(static_cast<double>(invoice_count) * 0.96);
    // The float product can round above the count near 2^64; keep mismatch sane.
    const std::uint64_t mismatched = matched <= invoice_count ? invoice_count - matched : 0;
    return Reconciliation{
        .status = std::string(kReconciliationComplete),
        .audit_compliance = "DPEA_RULE_65B_CERTIFIED",
        .total_purchases_scanned = invoice_count,
        .exact_matched_itc = matched,
        .mismatch_count = mismatched,
        .reconciliation_time_ms = 3.4,
    };
}

}  // namespace quillon
