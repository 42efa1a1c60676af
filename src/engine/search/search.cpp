#include "engine/search/search.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/share_out.hpp"
#include "text/unicode.hpp"

namespace quillon {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether unicode::lower_case(field) contains lowered_query. A short ASCII field
// (nearly all of the catalogue) is lowered byte by byte, which is what
// lower_case does to it, without a heap copy per field and search; any
// other is lowered into `scratch` when given, whose room a scan keeps.
bool lowered_contains(std::string_view field, std::string_view lowered_query, std::string* scratch) {
    constexpr std::size_t kShort = 256;
    if (field.size() > kShort || !is_ascii(field)) {
        if (scratch == nullptr) return unicode::lower_case(field).find(lowered_query) != std::string::npos;
        unicode::lower_case_into(field, *scratch);
        return scratch->find(lowered_query) != std::string::npos;
    }
    if (lowered_query.size() > field.size()) return false;
    // Lowered into the stack, then the library's find, which is much faster
    // than a search comparing through a predicate.
    std::array<char, kShort> buffer;
    std::transform(field.begin(), field.end(), buffer.begin(), ascii_lower);
    return std::string_view(buffer.data(), field.size()).find(lowered_query) != std::string_view::npos;
}

// What one scan found for the texts it tested lately, by where their bytes
// lie. A loaded catalogue keeps each ministry, place and category it repeats
// once (text_arena.hpp), so most fields are a text tested already; during
// one scan the rows are locked, so the same address holds the same bytes.
class RecentAnswers {
public:
    // Where the scan lowers a field that is not ASCII.
    std::string scratch;

    template <class Test>
    bool holds(std::string_view field, Test test) {
        const auto address = reinterpret_cast<std::uintptr_t>(field.data());
        Answer& answer = answers_[(address * 0x9E3779B97F4A7C15u) >> (64 - kBits)];
        if (answer.data != field.data() || answer.size != field.size()) {
            answer = {field.data(), field.size(), test(field)};
        }
        return answer.holds;
    }

private:
    static constexpr unsigned kBits = 10;
    struct Answer {
        const char* data = nullptr;
        std::size_t size = 0;
        bool holds = false;
    };
    std::array<Answer, std::size_t{1} << kBits> answers_{};
};

// Whether the tender's searched fields hold the query; `recent` remembers
// answers by address when given.
bool text_matches(const Tender& t, std::string_view lowered_query, RecentAnswers* recent) {
    const auto test = [&](std::string_view field) {
        return lowered_contains(field, lowered_query, recent != nullptr ? &recent->scratch : nullptr);
    };
    for (const std::string_view field : searched_fields(t)) {
        if (recent != nullptr ? recent->holds(field, test) : test(field)) return true;
    }
    return false;
}

// The plain scan: each field lower-cased as it is read. A large catalogue's
// rows are cut into runs tested at once on every processor; the matches are
// visited in catalogue order on the caller's thread all the same.
template <class Visit>
void for_each_match(const Locked<Tender>& rows, std::string_view query, double min_value, Visit visit) {
    const std::string lowered = unicode::lower_case(query);
    const std::size_t n = rows->size();
    const auto matches = [&](std::size_t i, RecentAnswers* recent) {
        const Tender& t = (*rows)[i];
        return (lowered.empty() || text_matches(t, lowered, recent)) && reaches(t, min_value);
    };
    // Remembering answers pays only where texts repeat by the thousand; a
    // small catalogue (the built-in one that `test` searches) skips its room.
    constexpr std::size_t kRemembered = 4096;
    const auto remember = [&] { return n >= kRemembered ? std::make_unique<RecentAnswers>() : nullptr; };
    constexpr std::size_t kRowsPerRun = std::size_t{1} << 17;
    const std::size_t runs = n > kRowsPerRun ? std::min(processor_count(), (n + kRowsPerRun - 1) / kRowsPerRun) : 1;
    if (runs <= 1 || lowered.empty()) {
        const auto recent = remember();
        for (std::size_t i = 0; i < n; ++i) {
            if (matches(i, recent.get())) visit((*rows)[i], i);
        }
        return;
    }
    std::vector<std::vector<std::size_t>> found(runs);
    const auto test_run = [&](std::size_t run) {
        const auto recent = remember();
        for (std::size_t i = n * run / runs; i < n * (run + 1) / runs; ++i) {
            if (matches(i, recent.get())) found[run].push_back(i);
        }
    };
    // A run that cannot take its matches' room fails the search as a whole.
    std::exception_ptr failure;
    std::mutex failure_mutex;
    share_out(runs, runs, [&](std::size_t run) {
        try {
            test_run(run);
        } catch (...) {
            const std::lock_guard lock(failure_mutex);
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    for (const std::vector<std::size_t>& positions : found) {
        for (const std::size_t i : positions) visit((*rows)[i], i);
    }
}

}  // namespace

std::array<std::string_view, 4> searched_fields(const Tender& t) {
    return {t.title, t.category, t.ministry_dept, t.location};
}

std::vector<Tender> search_tenders(Collection<Tender>& tenders, std::string_view query, double min_value) {
    std::vector<Tender> found;
    for_each_match(tenders.lock(), query, min_value, [&](const Tender& t, std::size_t) { found.push_back(t); });
    return found;
}

const TenderIndex& search_index(SentinelEngine& engine) {
    SentinelEngine::Kept& kept = engine.kept;
    std::call_once(kept.search_index_made,
                   [&] { kept.search_index = std::make_shared<const TenderIndex>(*engine.tenders->lock()); });
    return *kept.search_index;
}

TenderPage search_tender_page(const TenderIndex& index, const Locked<Tender>& tenders, std::string_view query,
                              double min_value, std::size_t first, std::size_t count) {
    TenderPage page;
    // Most searches ask for no minimum, or one that every tender reaches:
    // the rows are then not read at all.
    const bool read_values = !index.every_value_reaches(min_value);
    const auto visit = [&](std::size_t position) {
        if (read_values && !reaches((*tenders)[position], min_value)) return;
        if (page.total >= first && page.total - first < count) page.positions.push_back(position);
        ++page.total;
    };
    if (query.empty()) {
        for (std::size_t position = 0; position < tenders->size(); ++position) visit(position);
    } else {
        index.for_each_holding(unicode::lower_case(query), visit);
    }
    return page;
}

std::vector<std::size_t> search_tender_positions(SentinelEngine& engine, std::string_view query, double min_value) {
    // Taken before the rows are locked: the first call makes it under that lock.
    const TenderIndex& index = search_index(engine);
    return search_tender_page(index, engine.tenders->lock(), query, min_value, 0, SIZE_MAX).positions;
}

std::vector<std::size_t> search_tender_positions(const Locked<Tender>& tenders, std::string_view query,
                                                 double min_value) {
    std::vector<std::size_t> found;
    for_each_match(tenders, query, min_value, [&](const Tender&, std::size_t position) { found.push_back(position); });
    return found;
}

}  // namespace quillon
