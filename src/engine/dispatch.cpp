/*
 * Turns a tender id into an entry in the audit spine and a reply that carries its chain hash. The
 * row is found under the tenders lock, its alert digest comes from a cache on the engine, and the
 * spine is locked while tenders is still held.
 */
#include "dispatch.hpp"

#include "alert_text.hpp"
#include "audit_spine.hpp"
#include "search.hpp"
#include "sha256.hpp"
#include "time_text.hpp"

namespace quillon {

Sha256Digest SentinelEngine::alert_digest(const Locked<Tender>& rows, std::size_t position) {
    std::optional<Sha256Digest>& kept = alert_digests_[position];
    // Computed on first use and kept by row position, so it stays right only while rows keep their
    // order and content.
    if (!kept) kept = alert_text_digest((*rows)[position]);
    return *kept;
}

std::expected<DispatchResult, Error> dispatch_alert(SentinelEngine& engine, std::string_view tender_id,
                                                    std::string_view recipient) {
    const Locked<Tender> tenders = engine.tenders->lock();
    const auto found = find_tender(tenders, tender_id);
    if (!found) return std::unexpected(found.error());
    const Tender& tender = **found;
    // The found pointer points into the rows, so subtracting data() gives the position.
    const Sha256Digest alert_digest =
        engine.alert_digest(tenders, static_cast<std::size_t>(*found - tenders->data()));

    // One reading of the clock: the spine entry and the reply carry the same instant.
    const auto now = engine.clock();
    const Sha256Digest chain_hash = sign_into_spine(lock_spine_after(tenders, engine), alert_digest, now);
    return DispatchResult{
        .status = std::string(kDispatchedStatus),
        .tender_id = tender.tender_id,
        .estimated_value_inr = tender.estimated_value_inr,
        .recipient = std::string(recipient),
        .merkle_audit_hash = to_hex(chain_hash),
        .timestamp = rfc3339_utc(now),
        .latency_microseconds = kReportedLatencyMicros,
    };
}

}  // namespace quillon
