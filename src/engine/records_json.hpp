#pragma once
// The two JSON forms of the records that leave the engine as JSON.
// Direct form: written straight from the record, keys in declaration order.
// Value form: a generic object, so its keys come out sorted when written.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records.hpp"

namespace quillon {

void append_direct(std::string& out, const Tender& tender);
void append_direct(std::string& out, const BankAuction& auction);

// "[" records joined by "," "]"; "[]" when empty.
[[nodiscard]] std::string direct_list(const std::vector<Tender>& tenders);
[[nodiscard]] std::string direct_list(const std::vector<BankAuction>& auctions);

[[nodiscard]] nlohmann::json to_value(const Tender& tender);
[[nodiscard]] nlohmann::json to_value(const BankAuction& auction);

}  // namespace quillon
