#pragma once
// What the tests ask of the audit spine and the audit log's writer that the
// program itself never needs to.
#include <cstdint>

#include "engine/audit/log_writer.hpp"
#include "engine/core/engine.hpp"

namespace quillon::testing_support {

// Walks the spine: true when every entry is a WhatsApp dispatch whose
// chain_hash follows from its predecessor's (genesis first). Takes the
// audit_spine lock.
[[nodiscard]] bool spine_is_intact(SentinelEngine& engine);

// Looks into an audit log writer's state.
struct AuditLogWriterProbe {
    // Entries on disk so far: the last seq known to be flushed. Takes the
    // writer's lock.
    [[nodiscard]] static std::uint64_t entries_on_disk(const AuditLogWriter& writer);
};

}  // namespace quillon::testing_support
