#include "audit_spine.hpp"

#include "sha256.hpp"

namespace quillon {
namespace {

std::string chain_hash_of(std::string_view previous, std::string_view payload_hash) {
    std::string joined;
    joined.reserve(previous.size() + payload_hash.size() + kWhatsAppChannel.size());
    joined.append(previous).append(payload_hash).append(kWhatsAppChannel);
    return sha256_hex(joined);
}

}  // namespace

std::string sign_into_spine(const Locked<AuditEntry>& spine, std::string payload_hash, std::string timestamp) {
    const std::string_view previous = spine->empty() ? kGenesisHash : spine->back().chain_hash;
    std::string chain_hash = chain_hash_of(previous, payload_hash);
    spine->push_back(
        AuditEntry{std::move(timestamp), std::string(kWhatsAppChannel), std::move(payload_hash), chain_hash});
    return chain_hash;
}

bool spine_is_intact(SentinelEngine& engine) {
    const Locked<AuditEntry> spine = engine.audit_spine->lock();
    std::string_view previous = kGenesisHash;
    for (const AuditEntry& entry : *spine) {
        if (entry.channel != kWhatsAppChannel || entry.payload_hash.size() != 64 ||
            entry.chain_hash != chain_hash_of(previous, entry.payload_hash)) {
            return false;
        }
        previous = entry.chain_hash;
    }
    return true;
}

}  // namespace quillon
