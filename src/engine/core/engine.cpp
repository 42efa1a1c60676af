/*
 * Builds the engine by moving each catalogue list into a collection with its own lock, and looks
 * tenders up by a scan under a lock the caller already holds.
 */
#include "engine/core/engine.hpp"

#include <string>

namespace quillon {

namespace {
template <class Row>
SharedCollection<Row> collection_of(std::vector<Row>&& rows, std::shared_ptr<const void> storage = {}) {
    return std::make_shared<Collection<Row>>(std::move(rows), std::move(storage));
}
}  // namespace

// The audit spine starts empty, and only the tenders carry storage for their texts. An empty clock
// is replaced by the system clock, because calling an empty std::function throws.
SentinelEngine::SentinelEngine(Catalogue catalogue, Clock clock_source)
    : tenders(collection_of(std::move(catalogue.tenders), std::move(catalogue.tender_texts))),
      auctions(collection_of(std::move(catalogue.auctions))),
      customs(collection_of(std::move(catalogue.customs))),
      circle_rates(collection_of(std::move(catalogue.circle_rates))),
      gazette(collection_of(std::move(catalogue.gazette))),
      audit_spine(collection_of(std::vector<AuditEntry>{})),
      clock(clock_source ? std::move(clock_source) : Clock{[] { return std::chrono::system_clock::now(); }}) {}

// The guard goes unread: asking for it makes the caller lock tenders first.
Locked<AuditEntry> lock_spine_after(const Locked<Tender>&, SentinelEngine& engine) {
    return engine.audit_spine->lock();
}

EngineHandle make_engine() { return std::make_shared<SentinelEngine>(); }

EngineHandle make_engine(Catalogue catalogue, Clock clock) {
    return std::make_shared<SentinelEngine>(std::move(catalogue), std::move(clock));
}

std::expected<const Tender*, Error> find_tender(const Locked<Tender>& tenders, std::string_view tender_id) {
    // Linear in the number of rows; with duplicate ids the earliest row wins.
    for (const Tender& t : *tenders) {
        if (t.tender_id == tender_id) return &t;
    }
    std::string message = "Tender ID '";
    message.append(tender_id);
    message.append("' not found");
    return std::unexpected(Error{std::move(message)});
}

}  // namespace quillon
