#pragma once
// SentinelEngine: the one store of data. Six collections, each behind its own
// plain (non-reentrant) mutex and shared pointer, so that an operation can be
// handed just the collection it needs. The catalogue never changes after
// construction, and its guards hand out its rows as const; only the audit
// spine grows (one entry per successful dispatch).
//
// A collection's rows are reachable only through the guard that lock()
// returns, so no code can read them without holding the lock. The only
// operation that holds two collections at once takes the second through
// lock_spine_after(), which fixes their order.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "engine/core/records.hpp"
#include "text/sha256.hpp"

namespace quillon {

template <class Row>
class Collection;

class AuditLogWriter;
class TenderIndex;

// Whether a collection's rows change once the engine is built. Only the
// audit spine's do; a catalogue's rows are fixed, so what is kept per row
// (its texts, its alert digest) by position can never go stale.
template <class Row>
inline constexpr bool kRowsGrow = false;
template <>
inline constexpr bool kRowsGrow<AuditEntry> = true;

template <class Row>
using RowsOf = std::conditional_t<kRowsGrow<Row>, std::vector<Row>, const std::vector<Row>>;

// The rows of one collection while its lock is held: the guard is the lock,
// released when the guard goes. A reference or pointer to a row is valid only
// for the guard's life.
template <class Row>
class [[nodiscard]] Locked {
public:
    RowsOf<Row>& operator*() const { return *rows_; }
    RowsOf<Row>* operator->() const { return rows_; }

private:
    friend class Collection<Row>;
    Locked(std::mutex& mutex, RowsOf<Row>& rows) : lock_(mutex), rows_(&rows) {}

    std::unique_lock<std::mutex> lock_;
    RowsOf<Row>* rows_;
};

template <class Row>
class Collection {
public:
    // `storage`, when given, is what the rows' texts borrow from (a loaded
    // catalogue's TextArena): kept until the rows are gone.
    explicit Collection(std::vector<Row> rows = {}, std::shared_ptr<const void> storage = {})
        : storage_(std::move(storage)), rows_(std::move(rows)) {}
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // Blocks until the lock is free. Taking it again on the same thread while
    // a guard is alive deadlocks: the mutex is not reentrant.
    [[nodiscard]] Locked<Row> lock() { return Locked<Row>(mutex_, rows_); }

private:
    std::mutex mutex_;
    std::shared_ptr<const void> storage_;  // declared first: it goes after the rows
    std::vector<Row> rows_;                // guarded by mutex_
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
    // What the tenders' texts borrow from, when they were loaded from files
    // (text_arena.hpp); whoever takes the tenders takes this with them.
    std::shared_ptr<const void> tender_texts;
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
    // The durable log that the spine continues, when the program was given
    // one: a dispatch is then final only once its entry is on disk.
    std::shared_ptr<AuditLogWriter> audit_log;

    // What is made from the catalogue once and then kept, since the
    // catalogue never changes: each room's own functions make and read its
    // part (search_index in search/search.hpp, alert_digest in
    // audit/dispatch.hpp, escaped_value in records_json.hpp).
    struct Kept {
        std::once_flag search_index_made;
        std::shared_ptr<const TenderIndex> search_index;
        std::unordered_map<std::size_t, Sha256Digest> alert_digests;  // by position, under the tenders lock
        std::unordered_map<std::size_t, std::string> escaped_values;  // by position, under the tenders lock
        std::size_t escaped_value_bytes = 0;
    } kept;
};

using EngineHandle = std::shared_ptr<SentinelEngine>;

[[nodiscard]] EngineHandle make_engine();
[[nodiscard]] EngineHandle make_engine(Catalogue catalogue, Clock clock = {});

// The one way to hold two collections at once: the audit spine, taken while
// the tenders guard is held, so tenders is always locked first; with no
// other path to two locks, no two operations can wait on each other. A
// dispatch takes the spine only once its tender is found and digested, so a
// reader of the spine never waits for a lookup.
[[nodiscard]] Locked<AuditEntry> lock_spine_after(const Locked<Tender>& tenders, SentinelEngine& engine);

// The first tender whose id has exactly these bytes, found under the lock
// that `tenders` holds; the pointer is valid only while that guard lives.
[[nodiscard]] std::expected<const Tender*, Error> find_tender(const Locked<Tender>& tenders,
                                                              std::string_view tender_id);

// Copies of every row, in catalogue order, taken under the collection's lock.
template <class Row>
[[nodiscard]] std::vector<Row> list_rows(Collection<Row>& collection) {
    return *collection.lock();
}

[[nodiscard]] inline std::vector<Tender> list_tenders(Collection<Tender>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<BankAuction> list_auctions(Collection<BankAuction>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<CustomsEntry> list_customs(Collection<CustomsEntry>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<CircleRate> list_circle_rates(Collection<CircleRate>& c) { return list_rows(c); }
[[nodiscard]] inline std::vector<GazetteNotice> list_gazette(Collection<GazetteNotice>& c) { return list_rows(c); }

}  // namespace quillon
