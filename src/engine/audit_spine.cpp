/*
 * Signs payload hashes into an in-memory chain and checks that chain again. sign_into_spine and
 * spine_is_intact share chain_hash_of, so a change to the hashed text changes both alike, and
 * chain hashes stored earlier stop matching.
 */
#include "audit_spine.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "time_text.hpp"

namespace quillon {
namespace {

// `previous` is the predecessor's chain hash, or nothing for the first entry.
Sha256Digest chain_hash_of(const std::optional<Sha256Digest>& previous, const Sha256Digest& payload_hash,
                           AuditChannel channel) {
    // The hashed text is at most 64 + 64 + a channel name: a stack buffer
    // spares the dispatch path an allocation.
    std::array<char, 64 + 64 + 32> joined{};
    char* end = joined.data();
    // The predecessor takes 64 hex bytes or the 12 of kGenesisHash; end tracks which, so the
    // payload hash follows without a gap.
    if (previous) {
        write_hex(*previous, end);
        end += 64;
    } else {
        end = std::copy(kGenesisHash.begin(), kGenesisHash.end(), end);
    }
    write_hex(payload_hash, end);
    end += 64;
    const std::string_view name = channel_name(channel);
    // The buffer has 32 bytes left for the name after two full hashes; the longest that
    // channel_name returns is 17.
    end = std::copy(name.begin(), name.end(), end);
    return sha256(std::string_view(joined.data(), static_cast<std::size_t>(end - joined.data())));
}

}  // namespace

std::string_view channel_name(AuditChannel channel) {
    switch (channel) {
        case AuditChannel::whatsapp_dispatch: return kWhatsAppChannel;
    }
    // Reached only by a value with no case above; the text would then be hashed like a real name.
    return "UNKNOWN_CHANNEL";
}

AuditEntryText render(const AuditEntry& entry) {
    return AuditEntryText{rfc3339_utc(entry.timestamp), std::string(channel_name(entry.channel)),
                          to_hex(entry.payload_hash), to_hex(entry.chain_hash)};
}

Sha256Digest sign_into_spine(const Locked<AuditEntry>& spine, const Sha256Digest& payload_hash,
                             std::chrono::system_clock::time_point timestamp) {
    std::optional<Sha256Digest> previous;
    if (!spine->empty()) previous = spine->back().chain_hash;
    const Sha256Digest chain_hash = chain_hash_of(previous, payload_hash, AuditChannel::whatsapp_dispatch);
    spine->push_back(AuditEntry{payload_hash, chain_hash, timestamp, AuditChannel::whatsapp_dispatch});
    return chain_hash;
}

// Recomputes the chain from kGenesisHash with the lock held throughout, so no entry is added
// midway. An empty spine is intact. If entry 2 of 3 has its payload hash altered, the check stops
// there; if its chain hash was recomputed to match, entry 3 fails instead.
bool spine_is_intact(SentinelEngine& engine) {
    const Locked<AuditEntry> spine = engine.audit_spine->lock();
    std::optional<Sha256Digest> previous;
    for (const AuditEntry& entry : *spine) {
        if (entry.channel != AuditChannel::whatsapp_dispatch ||
            entry.chain_hash != chain_hash_of(previous, entry.payload_hash, entry.channel)) {
            return false;
        }
        // The stored hash has just matched the recomputed one, so it can serve as the next
        // predecessor.
        previous = entry.chain_hash;
    }
    return true;
}

}  // namespace quillon
