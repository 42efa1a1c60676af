#pragma once
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "error.hpp"

namespace quillon {

// Unicode full lower-case mapping (root locale: final sigma, one character to
// several). Bytes that are not UTF-8 pass through unchanged; when the mapping
// cannot be made at all, the whole text does.
[[nodiscard]] std::string lower_case(std::string_view text);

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
[[nodiscard]] std::array<const std::string*, 4> searched_fields(const Tender& tender);

// The catalogue positions of the tenders that search_tenders returns, in
// the same order, matched against the engine's kept lower-cased fields
// (tender_texts); for callers that hold a form of each record already.
[[nodiscard]] std::vector<std::size_t> search_tender_positions(SentinelEngine& engine, std::string_view query,
                                                               double min_value);

// The first tender whose id has exactly these bytes, found under the lock
// that `tenders` holds; the pointer is valid only while that guard lives.
[[nodiscard]] std::expected<const Tender*, Error> find_tender(const Locked<Tender>& tenders,
                                                              std::string_view tender_id);

}  // namespace quillon
