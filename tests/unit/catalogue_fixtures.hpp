#pragma once
// The records the catalogue file tests start from, and the edit they make to
// them, shared by the plain readers' tests and the quick load's.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillon::catalogue_fixtures {

inline const std::string kTender =
    R"({"tender_id":"T-1","title":"Solar Pumps","ministry_dept":"MNRE","estimated_value_inr":1000000,)"
    R"("emd_amount_inr":20000.5,"bid_end_date":"2026-12-01","category":"Solar","location":"Jaipur",)"
    R"("portal":"GeM","verified_hash":"ab12"})";
inline const std::string kAuction =
    R"({"property_id":"P-1","bank_name":"SBI","asset_type":"Flat","reserve_price_inr":5e6,"emd_inr":5e5,)"
    R"("auction_date":"2026-12-02","city":"Pune","discount_vs_market":"20%"})";

inline const std::string kTenderHeader =
    "tender_id,title,ministry_dept,estimated_value_inr,emd_amount_inr,bid_end_date,category,location,portal,"
    "verified_hash\n";
inline const std::string kTenderRow = "T-1,Solar Pumps,MNRE,1000000,20000.5,2026-12-01,Solar,Jaipur,GeM,ab12\n";

// `text` with its first `from` replaced by `to`.
inline std::string with(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

}  // namespace quillon::catalogue_fixtures
