/*
 * Checks how a purchase count is split into matched and mismatched parts, how that result reads as
 * JSON, and how a double becomes a 64-bit count. The split is tested up to the largest count,
 * where rounding to double shows.
 */
#include "engine/reconcile.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/records_json.hpp"
#include "text/json_tree.hpp"

namespace quillon {
namespace {

TEST(ReconcileGst, MatchedIsTheTruncatedFloatProduct) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t count;
        std::uint64_t matched;
    };
    // The matched share is 0.96: 999 gives 959.04, cut to 959. For 2^53 + 1 exact arithmetic would
    // end in 353, but the rounded count gives 8646911284551352.32, hence 352.
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {100, 96},
        {999, 959},
        {1200, 1152},
        {(1ULL << 53) + 1, 8646911284551352ULL},  // the count rounds to 2^53 as a double first
        {kMax, 17708874310761168896ULL},
    };
    for (const Case& c : cases) {
        const auto result = reconcile_gst(c.count);
        EXPECT_EQ(result.exact_matched_itc, c.matched) << "count " << c.count;
        // The mismatch is the integer remainder, so both parts add up to the count even where the
        // product was rounded.
        EXPECT_EQ(result.mismatch_count, c.count - c.matched) << "count " << c.count;
        EXPECT_EQ(result.total_purchases_scanned, c.count) << "count " << c.count;
    }
}

TEST(ReconcileGst, ExactText) {
    EXPECT_EQ(json_text::compact(to_value(reconcile_gst(1200))),
              R"({"audit_compliance":"DPEA_RULE_65B_CERTIFIED","exact_matched_itc":1152,"mismatch_count":48,"reconciliation_time_ms":3.4,"status":"RECONCILIATION_COMPLETE","total_purchases_scanned":1200})");
}

// Converting a NaN or out-of-range double to an integer is undefined in C++, so those inputs need
// a fixed answer: NaN and negatives give 0, 2^64 and above the maximum.
TEST(SaturatingU64, NoUndefinedConversions) {
    EXPECT_EQ(saturating_u64(std::nan("")), 0u);
    EXPECT_EQ(saturating_u64(-1.0), 0u);
    EXPECT_EQ(saturating_u64(-INFINITY), 0u);
    EXPECT_EQ(saturating_u64(0.99), 0u);
    EXPECT_EQ(saturating_u64(959.04), 959u);
    EXPECT_EQ(saturating_u64(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_u64(INFINITY), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_u64(18446744073709549568.0), 18446744073709549568ULL);  // largest double below 2^64
}

}  // namespace
}  // namespace quillon
