#pragma once
// The audit spine: each entry holds the SHA-256 of one alert text and a chain
// hash over the previous entry's, so the spine cannot be rewritten unseen.
// The chain is defined over texts: each chain hash is the SHA-256 of the
// previous chain hash in hex (kGenesisHash first), the payload hash in hex
// and the channel name, joined with nothing between them.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/engine.hpp"

namespace quillon {

// Stands in for the previous chain hash when the spine is empty.
inline constexpr std::string_view kGenesisHash = "QUILLON-ROOT";
inline constexpr std::string_view kWhatsAppChannel = "WHATSAPP_DISPATCH";

[[nodiscard]] std::string_view channel_name(AuditChannel channel);

// An entry as text, the form in which it is shown and hashed.
struct AuditEntryText {
    std::string timestamp;  // RFC 3339, as rfc3339_utc writes it
    std::string channel;
    std::string payload_hash;  // 64 lowercase hex digits
    std::string chain_hash;    // 64 lowercase hex digits
};

[[nodiscard]] AuditEntryText render(const AuditEntry& entry);

// The chaining rule on texts: the chain hash of an entry with this payload
// hash and channel name after the entry whose chain hash is `previous`
// (nothing: the first entry, which chains from kGenesisHash).
[[nodiscard]] Sha256Digest chain_hash_after(const std::optional<Sha256Digest>& previous,
                                            const Sha256Digest& payload_hash, std::string_view channel);

// The entry that sign_into_spine would append, without appending it. An
// empty spine chains from `before_spine`: the last entry of an audit log
// that the spine continues, or nothing for a new chain.
[[nodiscard]] AuditEntry next_spine_entry(const Locked<AuditEntry>& spine,
                                          const std::optional<Sha256Digest>& before_spine,
                                          const Sha256Digest& payload_hash,
                                          std::chrono::system_clock::time_point timestamp);

// Appends one entry to the spine that `spine` holds: the payload hash,
// chained from the last entry (genesis first), stamped with `timestamp`.
// Returns the new chain hash.
[[nodiscard]] Sha256Digest sign_into_spine(const Locked<AuditEntry>& spine, const Sha256Digest& payload_hash,
                                           std::chrono::system_clock::time_point timestamp);

}  // namespace quillon
