#pragma once
// Alert dispatch and the audit spine: every alert text is hashed with SHA-256
// and chained to the previous entry, so the spine cannot be rewritten unseen.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine.hpp"
#include "error.hpp"

namespace quillon {

// Stands in for the previous chain hash when the spine is empty.
inline constexpr std::string_view kGenesisHash = "QUILLON-ROOT";
inline constexpr std::string_view kWhatsAppChannel = "WHATSAPP_DISPATCH";

// The WhatsApp alert text: lines joined by LF, no final LF, lakhs with two
// correctly rounded decimals.
[[nodiscard]] std::string compose_alert_text(const Tender& tender);

// SHA-256 as 64 lowercase hex digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// UTC RFC 3339 with "+00:00"; fraction left out when zero, else 3, 6 or 9 digits.
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point instant);

// Finds the tender, signs its alert into the spine and returns the dispatch
// result (a generic object). Holds tenders and audit_spine for the whole call
// (lock_tenders_then_spine), so dispatches are serialised and the chain never
// forks. A failed lookup changes nothing.
[[nodiscard]] std::expected<nlohmann::json, Error> dispatch_alert(SentinelEngine& engine, std::string_view tender_id,
                                                                  std::string_view recipient);

// Walks the spine: true when every chain_hash follows from its predecessor
// (genesis first) and channel. Takes the audit_spine lock.
[[nodiscard]] bool spine_is_intact(SentinelEngine& engine);

}  // namespace quillon
