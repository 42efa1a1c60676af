#include "search.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace quillon {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool text_matches(const Tender& t, std::string_view lowered_query) {
    for (const std::string* field : {&t.title, &t.category, &t.ministry_dept, &t.location}) {
        if (lower_case(*field).find(lowered_query) != std::string::npos) return true;
    }
    return false;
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

std::vector<Tender> search_tenders(Collection<Tender>& tenders, std::string_view query, double min_value) {
    const std::string lowered = lower_case(query);
    std::vector<Tender> found;
    const Locked<Tender> rows = tenders.lock();
    for (const Tender& t : *rows) {
        if (!lowered.empty() && !text_matches(t, lowered)) continue;
        if (t.estimated_value_inr >= min_value) found.push_back(t);
    }
    return found;
}

std::expected<const Tender*, Error> find_tender(const Locked<Tender>& tenders, std::string_view tender_id) {
    for (const Tender& t : *tenders) {
        if (t.tender_id == tender_id) return &t;
    }
    return std::unexpected(Error::tender_not_found(tender_id));
}

}  // namespace quillon
