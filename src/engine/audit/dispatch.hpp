#pragma once
// Alert dispatch: compose a tender's alert, sign it into the audit spine and
// report what was sent.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "engine/core/engine.hpp"

namespace quillon {

inline constexpr std::string_view kDispatchedStatus = "DISPATCHED_IN_SUB_1_SECOND";
// The latency the product reports for every dispatch.
inline constexpr std::uint64_t kReportedLatencyMicros = 18;

// Where a dispatch's entry stands in the audit log: what tells it apart
// from every other dispatch, even one with the same chain hash (a lost
// entry's, after its torn line was cut).
struct DispatchReceipt {
    std::uint64_t seq = 0;
    std::string entry_hash;  // hex
};

struct DispatchResult {
    std::string status;  // kDispatchedStatus
    std::string tender_id;
    std::optional<double> estimated_value_inr;
    std::string recipient;
    std::string merkle_audit_hash;  // the chain hash of the new spine entry
    std::string timestamp;          // read from the engine's clock after signing
    std::uint64_t latency_microseconds = 0;
    std::optional<DispatchReceipt> receipt = std::nullopt;  // with an audit log only
};

// Finds the tender, signs its alert into the spine and returns the result.
// Holds tenders for the whole call, and audit_spine too once the tender is
// found (lock_spine_after), so dispatches are serialised and the chain never
// forks. A failed lookup changes nothing and never takes the spine. The
// recipient is copied unchecked.
// With the engine's audit log, returns only once the entry is on disk, with
// its receipt, or with the failure that kept it off.
// The SHA-256 of the alert text (compose_alert_text) of the tender at
// `position` in `rows`, which a dispatch signs into the audit spine. Made at
// the tender's first dispatch and then kept in the engine: the catalogue
// never changes. The tenders lock, which `rows` holds, guards the kept
// digests, which only dispatched tenders take room in.
[[nodiscard]] Sha256Digest alert_digest(SentinelEngine& engine, const Locked<Tender>& rows, std::size_t position);

[[nodiscard]] std::expected<DispatchResult, Error> dispatch_alert(SentinelEngine& engine, std::string_view tender_id,
                                                                  std::string_view recipient);

// Told a dispatch's outcome once it is final.
using DispatchDone = std::function<void(std::expected<DispatchResult, Error>)>;

// dispatch_alert for a caller that must not wait on the disk. Without an
// audit log, or when the dispatch fails before it reaches the log (no such
// tender, or the log failed earlier), `done` is told at once on this
// thread; otherwise from the log's flush thread once the entry is on disk
// or failed to get there.
void dispatch_alert_then(SentinelEngine& engine, std::string_view tender_id, std::string_view recipient,
                         DispatchDone done);

}  // namespace quillon
