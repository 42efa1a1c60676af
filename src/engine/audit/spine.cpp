/*
 * Builds audit entries whose chain hashes each cover the one before, and renders them as text.
 * next_spine_entry picks the predecessor and hashes through chain_hash_after, which takes the
 * channel as text and so also serves callers that hold no AuditChannel. sign_into_spine adds the
 * push. Both work on a spine the caller has already locked.
 */
#include "engine/audit/spine.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "text/time_text.hpp"

namespace quillon {
namespace {

Sha256Digest chain_hash_of(const std::optional<Sha256Digest>& previous, const Sha256Digest& payload_hash,
                           AuditChannel channel) {
    return chain_hash_after(previous, payload_hash, channel_name(channel));
}

}  // namespace

Sha256Digest chain_hash_after(const std::optional<Sha256Digest>& previous, const Sha256Digest& payload_hash,
                              std::string_view channel) {
    // The hashed text is 64 + 64 + a channel name, which is short for every
    // channel the program writes: a stack buffer spares the dispatch path an
    // allocation.
    std::array<char, 64 + 64 + 32> joined{};
    // Both hashes are counted at 64 bytes, which leaves 32 for the name: one of 32 still fits, one
    // of 33 takes the string path, which hashes the same bytes.
    if (channel.size() > joined.size() - 128) {
        std::string text = previous ? to_hex(*previous) : std::string(kGenesisHash);
        return sha256(text.append(to_hex(payload_hash)).append(channel));
    }
    char* end = joined.data();
    if (previous) {
        write_hex(*previous, end);
        end += 64;
    } else {
        end = std::copy(kGenesisHash.begin(), kGenesisHash.end(), end);
    }
    write_hex(payload_hash, end);
    end += 64;
    end = std::copy(channel.begin(), channel.end(), end);
    // Only the filled part is hashed, since the zeros behind it would change the digest: 12 + 64 +
    // 17 = 93 bytes for a first WhatsApp entry, 145 for a later one.
    return sha256(std::string_view(joined.data(), static_cast<std::size_t>(end - joined.data())));
}

std::string_view channel_name(AuditChannel channel) {
    switch (channel) {
        case AuditChannel::whatsapp_dispatch: return kWhatsAppChannel;
    }
    return "UNKNOWN_CHANNEL";
}

AuditEntryText render(const AuditEntry& entry) {
    return AuditEntryText{rfc3339_utc(entry.timestamp), std::string(channel_name(entry.channel)),
                          to_hex(entry.payload_hash), to_hex(entry.chain_hash)};
}

// The caller must keep the lock from here until it pushes the entry; otherwise two entries could
// follow the same predecessor.
AuditEntry next_spine_entry(const Locked<AuditEntry>& spine, const std::optional<Sha256Digest>& before_spine,
                            const Sha256Digest& payload_hash, std::chrono::system_clock::time_point timestamp) {
    const std::optional<Sha256Digest> previous = spine->empty() ? before_spine : spine->back().chain_hash;
    return AuditEntry{payload_hash, chain_hash_of(previous, payload_hash, AuditChannel::whatsapp_dispatch), timestamp,
                      AuditChannel::whatsapp_dispatch};
}

Sha256Digest sign_into_spine(const Locked<AuditEntry>& spine, const Sha256Digest& payload_hash,
                             std::chrono::system_clock::time_point timestamp) {
    // With nullopt an empty spine starts from kGenesisHash, so this is not the way to continue an
    // existing log.
    spine->push_back(next_spine_entry(spine, std::nullopt, payload_hash, timestamp));
    return spine->back().chain_hash;
}

}  // namespace quillon
