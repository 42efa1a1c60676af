/*
 * Turns one tender into a signed audit entry and a reply, along one of two paths chosen by whether
 * the engine has an audit log. Without one, the entry is signed straight into the spine and the
 * reply returned on the calling thread. With one, the callback form builds the entry, hands it to
 * the log together with a prepared reply, and the blocking form just waits on that callback. Both
 * paths lock the tenders first and the spine second, and read the clock once per dispatch.
 */
#include "engine/audit/dispatch.hpp"

#include <future>
#include <memory>

#include "engine/audit/alert_text.hpp"
#include "engine/audit/log_writer.hpp"
#include "engine/audit/spine.hpp"
#include "text/sha256.hpp"
#include "text/time_text.hpp"

namespace quillon {

Sha256Digest alert_digest(SentinelEngine& engine, const Locked<Tender>& rows, std::size_t position) {
    const auto [kept, added] = engine.kept.alert_digests.try_emplace(position);
    if (added) kept->second = alert_text_digest((*rows)[position]);
    return kept->second;
}

namespace {

// Copies each view into a string of the result's own, so the reply outlives the tenders lock and,
// when it waits in the log's callback, the caller's `recipient`.
DispatchResult result_of(const Tender& tender, std::string_view recipient, const Sha256Digest& chain_hash,
                         std::chrono::system_clock::time_point now) {
    return DispatchResult{
        .status = std::string(kDispatchedStatus),
        .tender_id = std::string(tender.tender_id),
        .estimated_value_inr = tender.estimated_value_inr,
        .recipient = std::string(recipient),
        .merkle_audit_hash = to_hex(chain_hash),
        .timestamp = rfc3339_utc(now),
        .latency_microseconds = kReportedLatencyMicros,
    };
}

}  // namespace

std::expected<DispatchResult, Error> dispatch_alert(SentinelEngine& engine, std::string_view tender_id,
                                                    std::string_view recipient) {
    if (engine.audit_log) {
        // A promise of its own per call, shared with the flush thread, which
        // may still be inside set_value when this thread has its answer.
        auto outcome = std::make_shared<std::promise<std::expected<DispatchResult, Error>>>();
        auto future = outcome->get_future();
        dispatch_alert_then(engine, tender_id, recipient,
                            [outcome](std::expected<DispatchResult, Error> done) { outcome->set_value(std::move(done)); });
        // No lock is held while waiting here, so other dispatches can append meanwhile. If the
        // dispatch failed early, the promise is already set and this returns at once.
        return future.get();
    }
    const Locked<Tender> tenders = engine.tenders->lock();
    const auto found = find_tender(tenders, tender_id);
    if (!found) return std::unexpected(found.error());
    const Tender& tender = **found;
    // The key is the row's index, found by subtracting the start of the rows: the third tender
    // gives 2.
    const Sha256Digest digest =
        alert_digest(engine, tenders, static_cast<std::size_t>(*found - tenders->data()));

    // One reading of the clock: the spine entry and the reply carry the same instant.
    const auto now = engine.clock();
    const Sha256Digest chain_hash = sign_into_spine(lock_spine_after(tenders, engine), digest, now);
    return result_of(tender, recipient, chain_hash, now);
}

void dispatch_alert_then(SentinelEngine& engine, std::string_view tender_id, std::string_view recipient,
                         DispatchDone done) {
    if (!engine.audit_log) {
        // This cannot recurse further: with no audit log, dispatch_alert takes its direct path.
        done(dispatch_alert(engine, tender_id, recipient));
        return;
    }
    // Starts out as success and carries the outcome past the end of the locked block.
    std::expected<void, Error> appended;
    {
        const Locked<Tender> tenders = engine.tenders->lock();
        const auto found = find_tender(tenders, tender_id);
        if (!found) {
            appended = std::unexpected(found.error());
        } else {
            const Tender& tender = **found;
            const Sha256Digest digest =
                alert_digest(engine, tenders, static_cast<std::size_t>(*found - tenders->data()));
            const auto now = engine.clock();
            // Held until after the push_back below, so no other dispatch can build on the same
            // predecessor, and the log receives entries in spine order.
            const Locked<AuditEntry> spine = lock_spine_after(tenders, engine);
            const AuditEntry entry =
                next_spine_entry(spine, engine.audit_log->chain_before_spine(), digest, now);
            // The entry joins the spine only once the log has taken it, so a
            // refused append leaves the chain as it was.
            appended = engine.audit_log->append(
                entry, tender.tender_id, recipient,
                [result = result_of(tender, recipient, entry.chain_hash, now),
                 done](const std::expected<AuditLogReceipt, Error>& on_disk) mutable {
                    // `result` was built before the write, so only the receipt is added here.
                    // `done` was captured by copy, which leaves the outer one usable for a refused
                    // append.
                    if (on_disk) {
                        result.receipt = DispatchReceipt{on_disk->seq, to_hex(on_disk->entry_hash)};
                        done(std::move(result));
                    } else {
                        done(std::unexpected(on_disk.error()));
                    }
                });
            if (appended) spine->push_back(entry);
        }
    }
    // Told outside the locks: `done` may do as it likes.
    if (!appended) done(std::unexpected(std::move(appended.error())));
}

}  // namespace quillon
