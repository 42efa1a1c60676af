#include "engine/search/index.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/core/position_table.hpp"
#include "engine/search/search.hpp"
#include "text/unicode.hpp"

namespace quillon {
TenderIndex::TenderIndex(const std::vector<Tender>& rows) {
    // Texts are told apart by their bytes as stored; two that lower-case
    // alike are kept twice, which costs room, never an answer. A text's
    // number leads back to its bytes in the rows while the index is made.
    std::vector<std::string_view> seen;
    PositionTable numbers;
    const auto number_of = [&](std::string_view raw) {
        const auto known = numbers.find_or_add(std::hash<std::string_view>{}(raw), seen.size(),
                                               [&](std::size_t text) { return seen[text] == raw; });
        if (known) return static_cast<std::uint32_t>(*known);
        seen.push_back(raw);
        texts_.append(unicode::lower_case(raw));
        starts_.push_back(texts_.size());
        return static_cast<std::uint32_t>(seen.size() - 1);
    };
    starts_.push_back(0);
    fields_.reserve(rows.size());
    for (const Tender& tender : rows) {
        const auto fields = searched_fields(tender);
        std::array<std::uint32_t, 4> texts{};
        for (std::size_t i = 0; i < fields.size(); ++i) texts[i] = number_of(fields[i]);
        fields_.push_back(texts);
        const double value = tender.estimated_value_inr.value_or(0.0);
        if (std::isnan(value)) {
            values_unordered_ = true;
        } else {
            lowest_value_ = std::min(lowest_value_, value);
        }
    }
    longest_first();
}

// Lays the texts out longest first, so that a search reads only the texts
// long enough to hold its query: a scan that skips fields shorter than the
// query never costs less than this index.
void TenderIndex::longest_first() {
    const std::size_t count = text_count();
    const auto length = [&](std::size_t text) { return starts_[text + 1] - starts_[text]; };
    std::vector<std::uint32_t> order(count);
    for (std::size_t text = 0; text < count; ++text) order[text] = static_cast<std::uint32_t>(text);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return length(a) > length(b); });
    std::string texts;
    texts.reserve(texts_.size());
    std::vector<std::size_t> starts;
    starts.reserve(count + 1);
    starts.push_back(0);
    std::vector<std::uint32_t> renumbered(count);
    for (std::size_t place = 0; place < count; ++place) {
        const std::uint32_t text = order[place];
        texts.append(texts_, starts_[text], length(text));
        starts.push_back(texts.size());
        renumbered[text] = static_cast<std::uint32_t>(place);
    }
    texts_ = std::move(texts);
    starts_ = std::move(starts);
    for (auto& texts_of_tender : fields_) {
        for (std::uint32_t& text : texts_of_tender) text = renumbered[text];
    }
}

bool TenderIndex::every_value_reaches(double min_value) const {
    return !values_unordered_ && lowest_value_ >= min_value;
}

std::vector<std::uint64_t> TenderIndex::texts_holding(std::string_view lowered_query) const {
    const std::size_t count = text_count();
    std::vector<std::uint64_t> holding((count + 63) / 64);
    bool any = false;
    const auto mark = [&](std::size_t text) {
        holding[text >> 6] |= std::uint64_t{1} << (text & 63);
        any = true;
    };
    if (lowered_query.empty()) {
        for (std::size_t text = 0; text < count; ++text) mark(text);
    } else {
        // The texts long enough to hold the query: the first `fitting`.
        std::size_t fitting = 0;
        for (std::size_t past = count; fitting < past;) {
            const std::size_t middle = fitting + (past - fitting) / 2;
            if (starts_[middle + 1] - starts_[middle] >= lowered_query.size()) {
                fitting = middle + 1;
            } else {
                past = middle;
            }
        }
        const std::string_view all = std::string_view(texts_).substr(0, starts_[fitting]);
        // The texts touch, so a find can span two of them: it counts only
        // when it ends inside the text it starts in. One that runs past its
        // text's end means no later start in that text can fit either, so
        // either way the search goes on from the next text, and each text
        // is read once.
        std::size_t text = 0;
        for (std::size_t from = 0;;) {
            // The library's find (memchr for the first byte, then a compare)
            // beats a skip table over these short, repetitive texts.
            const std::size_t at = all.find(lowered_query, from);
            if (at == std::string_view::npos) break;
            while (starts_[text + 1] <= at) ++text;
            if (at + lowered_query.size() <= starts_[text + 1]) mark(text);
            from = starts_[++text];
        }
    }
    if (!any) holding.clear();
    return holding;
}

}  // namespace quillon
