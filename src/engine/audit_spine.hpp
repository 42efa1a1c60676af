#pragma once
// The audit spine: each entry holds the SHA-256 of one alert text and a chain
// hash over the previous entry's, so the spine cannot be rewritten unseen.
#include <string>
#include <string_view>

#include "engine.hpp"

namespace quillon {

// Stands in for the previous chain hash when the spine is empty.
inline constexpr std::string_view kGenesisHash = "QUILLON-ROOT";
inline constexpr std::string_view kWhatsAppChannel = "WHATSAPP_DISPATCH";

// Appends one entry to the spine that `spine` holds: the payload hash,
// chained from the last entry (genesis first), stamped with `timestamp`.
// Returns the new chain hash.
[[nodiscard]] std::string sign_into_spine(const Locked<AuditEntry>& spine, std::string payload_hash,
                                          std::string timestamp);

// Walks the spine: true when every chain_hash follows from its predecessor
// (genesis first) and channel. Takes the audit_spine lock.
[[nodiscard]] bool spine_is_intact(SentinelEngine& engine);

}  // namespace quillon
