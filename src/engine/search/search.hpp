#pragma once
// Searching the tenders. No search fails as a value: every query, whatever
// its bytes, and every minimum has an answer, so nothing here returns an
// Error. The one failure is memory running out, thrown as std::bad_alloc; a
// large catalogue's search, cut into runs on every processor, throws it on
// the caller's thread.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.hpp"
#include "engine/search/index.hpp"

namespace quillon {

// Tenders whose title, category, ministry_dept or location (lower-cased)
// contains the lower-cased query as bytes, and whose estimated value is at
// least min_value (one float64 comparison: a NaN minimum matches nothing).
// An empty query skips the text test. Copies, catalogue order; holds the
// tenders lock for the whole scan.
[[nodiscard]] std::vector<Tender> search_tenders(Collection<Tender>& tenders, std::string_view query,
                                                 double min_value);

// The catalogue positions of the tenders that search_tenders returns, in
// the same order, found in the rows that `tenders` holds locked; for a caller
// that goes on to read the rows under the same lock without copying them.
[[nodiscard]] std::vector<std::size_t> search_tender_positions(const Locked<Tender>& tenders, std::string_view query,
                                                               double min_value);

// The fields whose lower-cased text a search matches, in the order tried.
[[nodiscard]] std::array<std::string_view, 4> searched_fields(const Tender& tender);

// The catalogue positions of the tenders that search_tenders returns, in
// the same order, matched against the engine's kept form of the searched
// fields (index.hpp); for callers that search the same catalogue
// many times.
[[nodiscard]] std::vector<std::size_t> search_tender_positions(SentinelEngine& engine, std::string_view query,
                                                               double min_value);

// The kept form of the tenders' searched fields (index.hpp). Made on first
// use, under the tenders lock, and then kept in the engine: the catalogue
// never changes, and a server would otherwise lower-case every field again
// on every search. Thread-safe.
[[nodiscard]] const TenderIndex& search_index(SentinelEngine& engine);

// One page of what search_tender_positions(engine, …) finds: how many there
// are, and the positions of those from the `first`th, at most `count` of
// them. Found in the rows that `tenders` holds locked, so that the caller
// reads the page's rows under the same lock; `index` is the engine's.
struct TenderPage {
    std::size_t total = 0;
    std::vector<std::size_t> positions;
};
[[nodiscard]] TenderPage search_tender_page(const TenderIndex& index, const Locked<Tender>& tenders,
                                            std::string_view query, double min_value, std::size_t first,
                                            std::size_t count);

}  // namespace quillon
