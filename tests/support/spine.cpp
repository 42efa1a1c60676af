/*
 * Recomputes the audit chain from its first entry, and reads a writer's durable count under that
 * writer's mutex.
 */
#include "support/spine.hpp"

#include <mutex>
#include <optional>

#include "engine/audit/spine.hpp"

namespace quillon::testing_support {

bool spine_is_intact(SentinelEngine& engine) {
    const Locked<AuditEntry> spine = engine.audit_spine->lock();
    // Empty stands for the genesis value before the first entry. A spine without entries counts as
    // intact.
    std::optional<Sha256Digest> previous;
    for (const AuditEntry& entry : *spine) {
        if (entry.channel != AuditChannel::whatsapp_dispatch ||
            entry.chain_hash != chain_hash_after(previous, entry.payload_hash, channel_name(entry.channel))) {
            return false;
        }
        previous = entry.chain_hash;
    }
    return true;
}

std::uint64_t AuditLogWriterProbe::entries_on_disk(const AuditLogWriter& writer) {
    const std::lock_guard lock(writer.mutex_);
    return writer.durable_.entries;
}

}  // namespace quillon::testing_support
