#pragma once
// `audit verify`: a log checked whole, and its payloads against the catalogue.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "engine/audit/log.hpp"
#include "engine/core/records.hpp"

namespace quillon {

// What `audit verify` found in a log that checked.
struct AuditLogVerification {
    AuditLogScan scan;
    // Entries whose payload_hash was recomputed from their tender's alert
    // text and matched, and those whose tender is not in the catalogue.
    std::uint64_t payloads_checked = 0;
    std::uint64_t payloads_unchecked = 0;
    // The lines of entries whose payload_hash is not that of their tender's
    // alert text in this catalogue, in order: the tender may have changed
    // since (a closing date moved), so this is not damage to the chains.
    std::vector<std::uint64_t> payload_mismatches;
};

// Checks the log at `path` as scan_audit_log does, without changing it and
// without its lock, and recomputes each payload_hash whose tender is among
// `tenders`; one that differs is listed, and the check goes on.
[[nodiscard]] std::expected<AuditLogVerification, Error> verify_audit_log(const std::string& path,
                                                                           const std::vector<Tender>& tenders);

}  // namespace quillon
