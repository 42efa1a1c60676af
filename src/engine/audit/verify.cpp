#include "engine/audit/verify.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "engine/audit/alert_text.hpp"
#include "engine/audit/log.hpp"

namespace quillon {

std::expected<AuditLogVerification, Error> verify_audit_log(const std::string& path,
                                                             const std::vector<Tender>& tenders) {
    auto file = platform::LogFile::open_for_reading(path);
    if (!file) return std::unexpected(Error::io(fmt::format("{}: {}", path, file.error())));
    // Each tender's alert digest, made once: a log holds many entries per tender.
    std::unordered_map<std::string_view, Sha256Digest> payloads;
    for (const Tender& tender : tenders) payloads.emplace(tender.tender_id, alert_text_digest(tender));
    AuditLogVerification verification;
    auto scan = scan_audit_log(*file, path, [&](const AuditLogEntry& entry) -> std::expected<void, std::string> {
        const auto known = payloads.find(entry.tender_id);
        if (known == payloads.end()) {
            ++verification.payloads_unchecked;
            return {};
        }
        // Every line of a log that checks is one entry: its seq is its line.
        if (known->second != entry.payload_hash) {
            verification.payload_mismatches.push_back(entry.seq);
        } else {
            ++verification.payloads_checked;
        }
        return {};
    });
    if (!scan) return std::unexpected(std::move(scan.error()));
    verification.scan = *scan;
    return verification;
}

}  // namespace quillon
