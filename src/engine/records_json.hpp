#pragma once
// The JSON forms of what leaves the engine as JSON: catalogue records and
// operation results. Each record's fields are listed once, in
// records_json.cpp; both forms walk that list.
// Direct form: written straight from the record, keys in list order.
// Value form: a generic object, so its keys come out sorted when written.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audit/dispatch.hpp"
#include "engine/core/records.hpp"
#include "engine/reconcile.hpp"

namespace quillon {

void append_direct(std::string& out, const Tender& tender);
void append_direct(std::string& out, const BankAuction& auction);

// "[" records joined by "," "]"; "[]" when empty.
// The JSON value form of the tender at `position` in `rows`
// (json_text::compact(to_value(tender))), escaped as the inside of a JSON
// string, as a search answer carries it. Kept in the engine once made, under
// the tenders lock that `rows` holds, until the kept texts pass
// kKeptValueBytes: a server answering the same few records again and again
// then only copies them, and a client paging through a million cannot make
// it keep them all.
[[nodiscard]] std::string escaped_value(SentinelEngine& engine, const Locked<Tender>& rows, std::size_t position);
inline constexpr std::size_t kKeptValueBytes = 8 << 20;

[[nodiscard]] std::string direct_list(const std::vector<Tender>& tenders);
[[nodiscard]] std::string direct_list(const std::vector<BankAuction>& auctions);

[[nodiscard]] nlohmann::json to_value(const Tender& tender);
[[nodiscard]] nlohmann::json to_value(const BankAuction& auction);
[[nodiscard]] nlohmann::json to_value(const DispatchResult& result);
[[nodiscard]] nlohmann::json to_value(const Reconciliation& reconciliation);

// json_text::compact(to_value(x)), written without building the value.
void append_value(std::string& out, const Tender& tender);
// For a dispatch with a receipt (an audit log's), "seq" and then
// "entry_hash" follow those members, last: a reader of the sorted members
// finds them where they were, and to_value() leaves the receipt out.
[[nodiscard]] std::string value_text(const DispatchResult& result);
[[nodiscard]] std::string value_text(const Reconciliation& reconciliation);

}  // namespace quillon
