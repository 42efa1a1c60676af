#include "search.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "unicode.hpp"

namespace quillon {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether lower_case(field) contains lowered_query. A short ASCII field
// (nearly all of the catalogue) is lowered byte by byte, which is what
// lower_case does to it, without a heap copy per field and search.
bool lowered_contains(std::string_view field, std::string_view lowered_query) {
    constexpr std::size_t kShort = 256;
    if (field.size() > kShort || !is_ascii(field)) return lower_case(field).find(lowered_query) != std::string::npos;
    if (lowered_query.size() > field.size()) return false;
    // Lowered into the stack, then the library's find, which is much faster
    // than a search comparing through a predicate.
    std::array<char, kShort> buffer;
    std::transform(field.begin(), field.end(), buffer.begin(), ascii_lower);
    return std::string_view(buffer.data(), field.size()).find(lowered_query) != std::string_view::npos;
}

bool text_matches(const Tender& t, std::string_view lowered_query) {
    for (const std::string_view field : searched_fields(t)) {
        if (lowered_contains(field, lowered_query)) return true;
    }
    return false;
}

// The plain scan: each field lower-cased as it is read.
template <class Visit>
void for_each_match(const Locked<Tender>& rows, std::string_view query, double min_value, Visit visit) {
    const std::string lowered = lower_case(query);
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const Tender& t = (*rows)[i];
        if (!lowered.empty() && !text_matches(t, lowered)) continue;
        if (t.estimated_value_inr >= min_value) visit(t, i);
    }
}

}  // namespace

std::string lower_case(std::string_view text) {
    // ASCII maps the same under every rule, and is nearly all of the catalogue.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return unicode::lower_case(text);
}

std::array<std::string_view, 4> searched_fields(const Tender& t) {
    return {t.title, t.category, t.ministry_dept, t.location};
}

std::vector<Tender> search_tenders(Collection<Tender>& tenders, std::string_view query, double min_value) {
    std::vector<Tender> found;
    for_each_match(tenders.lock(), query, min_value, [&](const Tender& t, std::size_t) { found.push_back(t); });
    return found;
}

const TenderIndex& SentinelEngine::search_index() {
    std::call_once(search_index_made_,
                   [this] { search_index_ = std::make_shared<const TenderIndex>(*tenders->lock()); });
    return *search_index_;
}

TenderPage search_tender_page(const TenderIndex& index, const Locked<Tender>& tenders, std::string_view query,
                              double min_value, std::size_t first, std::size_t count) {
    TenderPage page;
    // Most searches ask for no minimum, or one that every tender reaches:
    // the rows are then not read at all.
    const bool read_values = !index.every_value_reaches(min_value);
    const auto visit = [&](std::size_t position) {
        if (read_values && !((*tenders)[position].estimated_value_inr >= min_value)) return;
        if (page.total >= first && page.total - first < count) page.positions.push_back(position);
        ++page.total;
    };
    if (query.empty()) {
        for (std::size_t position = 0; position < tenders->size(); ++position) visit(position);
    } else {
        index.for_each_holding(lower_case(query), visit);
    }
    return page;
}

std::vector<std::size_t> search_tender_positions(SentinelEngine& engine, std::string_view query, double min_value) {
    // Taken before the rows are locked: the first call makes it under that lock.
    const TenderIndex& index = engine.search_index();
    return search_tender_page(index, engine.tenders->lock(), query, min_value, 0, SIZE_MAX).positions;
}

std::vector<std::size_t> search_tender_positions(const Locked<Tender>& tenders, std::string_view query,
                                                 double min_value) {
    std::vector<std::size_t> found;
    for_each_match(tenders, query, min_value, [&](const Tender&, std::size_t position) { found.push_back(position); });
    return found;
}

std::expected<const Tender*, Error> find_tender(const Locked<Tender>& tenders, std::string_view tender_id) {
    for (const Tender& t : *tenders) {
        if (t.tender_id == tender_id) return &t;
    }
    std::string message = "Tender ID '";
    message.append(tender_id);
    message.append("' not found");
    return std::unexpected(Error{std::move(message)});
}

}  // namespace quillon
