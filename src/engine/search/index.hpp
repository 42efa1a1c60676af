#pragma once
// The kept form of the searched fields, for a process that searches the same
// catalogue many times (the MCP server, the HUD).
//
// A catalogue repeats itself: a million tenders name a few hundred
// ministries, places and categories, and their titles follow a few patterns.
// So each distinct field text is lower-cased once and kept once, back to
// back in one buffer (longest first), and a tender keeps the numbers of its
// four texts. A search finds the query in the texts long enough to hold it
// (each at most once), marks the texts that hold it, and then reads four
// numbers per tender. A catalogue whose every text differs takes the room
// that keeping each tender's lowered fields would, and little more.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/records.hpp"

namespace quillon {

class TenderIndex {
public:
    // Made from the rows in catalogue order; the index keeps no reference
    // to them.
    explicit TenderIndex(const std::vector<Tender>& rows);

    // Calls visit(position) for every tender, in catalogue order, one of
    // whose searched fields, lower-cased, holds `lowered_query` as bytes
    // (an empty query is held by every text). Only the text test: the
    // caller checks the value.
    template <class Visit>
    void for_each_holding(std::string_view lowered_query, Visit visit) const {
        const std::vector<std::uint64_t> holding = texts_holding(lowered_query);
        if (holding.empty()) return;
        const auto held = [&](std::uint32_t text) { return (holding[text >> 6] >> (text & 63)) & 1; };
        for (std::size_t position = 0; position < fields_.size(); ++position) {
            const auto& texts = fields_[position];
            if (held(texts[0]) | held(texts[1]) | held(texts[2]) | held(texts[3])) visit(position);
        }
    }

    // Whether every tender's estimated value is at least min_value, so
    // that a search need not read them (never, when one is NaN).
    [[nodiscard]] bool every_value_reaches(double min_value) const;

    // The distinct texts kept.
    [[nodiscard]] std::size_t text_count() const { return starts_.size() - 1; }
    // The bytes the index holds on to.
    [[nodiscard]] std::size_t kept_bytes() const {
        return texts_.capacity() + starts_.capacity() * sizeof(std::size_t) +
               fields_.capacity() * sizeof(fields_[0]);
    }

private:
    void longest_first();
    // One bit per distinct text: whether it holds the query. Empty when none does.
    [[nodiscard]] std::vector<std::uint64_t> texts_holding(std::string_view lowered_query) const;

    std::string texts_;                                // the distinct lowered texts, longest first
    std::vector<std::size_t> starts_;                  // where each begins, then texts_.size()
    std::vector<std::array<std::uint32_t, 4>> fields_;  // per tender, its searched fields' texts
    double lowest_value_ = std::numeric_limits<double>::infinity();
    bool values_unordered_ = false;  // a value is NaN
};

}  // namespace quillon
