#pragma once
// SentinelEngine: the one store of data. Six collections, each behind its own
// plain (non-reentrant) mutex and shared pointer, so that an operation can be
// handed just the collection it needs. The catalogue never changes after
// construction; only the audit spine grows (one entry per successful dispatch).
//
// Lock order, for any operation that needs two: tenders, then audit_spine.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "records.hpp"

namespace quillon {

template <class Row>
struct Collection {
    std::mutex mutex;
    std::vector<Row> rows;
};

template <class Row>
using SharedCollection = std::shared_ptr<Collection<Row>>;

// The catalogue a engine is built from: the seed one, or a test's own.
struct Catalogue {
    std::vector<Tender> tenders;
    std::vector<BankAuction> auctions;
    std::vector<CustomsEntry> customs;
    std::vector<CircleRate> circle_rates;
    std::vector<GazetteNotice> gazette;
};

[[nodiscard]] Catalogue seed_catalogue();

// Where dispatch reads the time; tests give fixed instants.
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct SentinelEngine {
    explicit SentinelEngine(Catalogue catalogue = seed_catalogue(), Clock clock = {});

    SharedCollection<Tender> tenders;
    SharedCollection<BankAuction> auctions;
    SharedCollection<CustomsEntry> customs;
    SharedCollection<CircleRate> circle_rates;
    SharedCollection<GazetteNotice> gazette;
    SharedCollection<AuditEntry> audit_spine;
    Clock clock;
};

using EngineHandle = std::shared_ptr<SentinelEngine>;

[[nodiscard]] EngineHandle make_engine();
[[nodiscard]] EngineHandle make_engine(Catalogue catalogue, Clock clock = {});

// Copies of every row, in catalogue order, taken under the collection's lock.
template <class Row>
[[nodiscard]] std::vector<Row> list_rows(Collection<Row>& collection) {
    std::lock_guard lock(collection.mutex);
    return collection.rows;
}

[[nodiscard]] inline std::vector<Tender> list_tenders(Collection<Tender>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<BankAuction> list_auctions(Collection<BankAuction>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<CustomsEntry> list_customs(Collection<CustomsEntry>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<CircleRate> list_circle_rates(Collection<CircleRate>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<GazetteNotice> list_gazette(Collection<GazetteNotice>& c) { return list_rows(c); }

}  // namespace quillon
