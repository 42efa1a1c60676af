// Under ThreadSanitizer (tests/CMakeLists.txt): runs of a large catalogue tested on every
// processor.
// tsan: SearchIndex.AnswersAsTheLargePlainScanInOrder
#include "best_time.hpp"
#include "engine/core/text_arena.hpp"
#include "engine/search/search.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

class SearchTest : public ::testing::Test {
protected:
    std::vector<std::string> ids_for(std::string_view query, double min_value) {
        std::vector<std::string> ids;
        for (const Tender& t : search_tenders(*engine->tenders, query, min_value)) ids.emplace_back(t.tender_id);
        // The positional form matches the engine's kept lower-cased fields:
        // it must find the same tenders.
        std::vector<std::string> at_positions;
        const std::vector<Tender> all = list_tenders(*engine->tenders);
        for (const std::size_t i : search_tender_positions(*engine, query, min_value)) {
            at_positions.emplace_back(all.at(i).tender_id);
        }
        EXPECT_EQ(at_positions, ids) << "query '" << query << "' min " << min_value;
        return ids;
    }
    EngineHandle engine = make_engine();
};

using Ids = std::vector<std::string>;
const std::string kSolar = "GEM/2026/B/89410";
const std::string kCctv = "CPPP/2026/IT/4412";
const std::string kIcu = "GEM/2026/MED/1094";

TEST_F(SearchTest, MatchesQueryAndMinimumTable) {
    struct Case {
        const char* query;
        double min_value;
        Ids expected;
    };
    const Case cases[] = {
        {"Solar", 1000000.0, {kSolar}},
        {"SOLAR", 1000000.0, {kSolar}},
        {"solar", 0.0, {kSolar}},
        {"", 0.0, {kSolar, kCctv, kIcu}},
        {"", -1.0, {kSolar, kCctv, kIcu}},
        {"", 100000000.0, {kCctv}},
        {"", 85000000.0, {kSolar, kCctv}},  // equal value passes
        {"delhi", 0.0, {kCctv, kIcu}},      // through location
        {"DeLhI", 0.0, {kCctv, kIcu}},
        {"ministry", 0.0, {kSolar, kCctv}},  // through ministry_dept
        {"equipment", 0.0, {kIcu}},          // through category
        {"GEM", 0.0, {}},                    // tender_id and portal are not searched
        {"89410", 0.0, {}},
        {"15:00", 0.0, {}},                  // nor the bid end date
        {"a4f89d", 0.0, {}},                 // nor the hash
        {"solar ", 0.0, {kSolar}},           // not trimmed, still a substring
        {"solar  ", 0.0, {}},
        {" ", 0.0, {kSolar, kCctv, kIcu}},
        {"Solar", 85000000.01, {}},
        {"zzz", 0.0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids_for(c.query, c.min_value), c.expected) << "query '" << c.query << "' min " << c.min_value;
    }
}

TEST_F(SearchTest, NanMinimumMatchesNothing) {
    EXPECT_TRUE(ids_for("Solar", std::nan("")).empty());
    EXPECT_TRUE(ids_for("", std::nan("")).empty());
    EXPECT_EQ(ids_for("", -INFINITY).size(), 3u);
}

TEST_F(SearchTest, ResultsAreCopiesOfAllFields) {
    auto found = search_tenders(*engine->tenders, "Solar", 0.0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].verified_hash, "a4f89d318e209bf1a4c810");
    EXPECT_EQ(found[0].emd_amount_inr, 1700000.0);
    found[0].title = "changed";
    EXPECT_EQ(ids_for("Solar", 0.0), Ids{kSolar});
}

TEST(LowerCase, FullUnicodeMapping) {
    struct Case {
        const char* input;
        const char* lowered;
    };
    const Case cases[] = {
        {"ASCII Only 123", "ascii only 123"},
        {"ΟΔΟΣ", "οδος"},                 // capital sigma at a word's end: final sigma
        {"ΟΔΟΣ ΚΑΙ", "οδος και"},
        {"ΣΟΦΙΑ", "σοφια"},               // at a word's start: ordinary sigma
        {"ΑΣΑ", "ασα"},                   // inside a word: ordinary sigma
        {"\u0130stanbul", "i\u0307stanbul"},  // one character becomes two
        {"\u20B9850 Lakhs", "\u20B9850 lakhs"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode::lower_case(c.input), c.lowered) << "input " << c.input;
}

TEST(LowerCase, InvalidUtf8DoesNotBreakTheSearch) {
    const std::string bad = "SOLAR\xff";
    const std::string lowered = unicode::lower_case(bad);
    EXPECT_EQ(lowered.substr(0, 5), "solar");
    const EngineHandle engine = make_engine();
    EXPECT_TRUE(search_tenders(*engine->tenders, bad, 0.0).empty());
}

TEST(SearchCatalogue, UnicodeQueriesMatchLowerCasedFields) {
    Catalogue catalogue;
    Tender t;
    t.tender_id = "T-1";
    t.title = "ΟΔΟΣ Works at \u0130zmir";
    t.estimated_value_inr = 1.0;
    catalogue.tenders = {t};
    const EngineHandle engine = make_engine(std::move(catalogue));
    for (const char* query : {"οδος", "ΟΔΟΣ", "οδοσ works", "i\u0307zmir", "\u0130ZMIR"}) {
        const bool expected = std::string(query) != "οδοσ works";  // σ is not ς
        EXPECT_EQ(search_tenders(*engine->tenders, query, 0.0).size(), expected ? 1u : 0u) << "query " << query;
        EXPECT_EQ(search_tender_positions(*engine, query, 0.0).size(), expected ? 1u : 0u) << "kept, query " << query;
    }
}

// A tender whose value is not known is shown when no minimum is asked for,
// and never as reaching one, by the plain scan and the kept index alike.
TEST(SearchCatalogue, AnUnknownValueReachesOnlyNoMinimum) {
    Catalogue catalogue;
    Tender known;
    known.tender_id = "T-1";
    known.title = "pumps";
    known.estimated_value_inr = 10.0;
    Tender unknown;
    unknown.tender_id = "T-2";
    unknown.title = "pumps";
    catalogue.tenders = {known, unknown};
    const EngineHandle engine = make_engine(std::move(catalogue));
    for (const double min_value : {0.0, -1.0, 0.5, 10.0, 11.0}) {
        const std::size_t expected = min_value <= 0.0 ? 2 : min_value <= 10.0 ? 1 : 0;
        EXPECT_EQ(search_tenders(*engine->tenders, "pumps", min_value).size(), expected) << min_value;
        EXPECT_EQ(search_tender_positions(*engine, "pumps", min_value).size(), expected) << "kept, " << min_value;
        EXPECT_EQ(search_tender_positions(*engine, "", min_value).size(), expected) << "every tender, " << min_value;
    }
}

// ASCII fields are matched without a lowered copy; each answer must be the
// one that lower-casing the field first gives, for every query against
// every field, positions and lengths included.
TEST(SearchCatalogue, AsciiFieldsMatchAsTheirLowerCasedCopies) {
    const std::vector<std::string> fields = {"Solar Power", "SOLAR", "s", "", "ab aB AB", "Hall\x7f~ZZ[", "\u0130zmir OK",
                                             std::string(251, 'x') + "SOLAR", std::string(252, 'x') + "Solar"};
    const std::vector<std::string> queries = {"solar", "SOLAR", "r p", "power!", "s", "S", "ab", "b a",
                                              "~zz[", "\x7f", "zz", "\u0131", "i\u0307", "ok",
                                              std::string(40, 's'), "solar power", "solar powe", "olar"};
    for (const std::string& field : fields) {
        Catalogue catalogue;
        Tender t;
        t.tender_id = "T-1";
        t.location = field;
        catalogue.tenders = {t};
        const EngineHandle engine = make_engine(std::move(catalogue));
        for (const std::string& query : queries) {
            const bool expected = unicode::lower_case(field).find(unicode::lower_case(query)) != std::string::npos;
            EXPECT_EQ(search_tenders(*engine->tenders, query, 0.0).size(), expected ? 1u : 0u)
                << "field '" << field << "', query '" << query << "'";
            EXPECT_EQ(search_tender_positions(*engine, query, 0.0).size(), expected ? 1u : 0u)
                << "kept fields: field '" << field << "', query '" << query << "'";
        }
    }
}

// An error that could be made empty could be mistaken for success.
static_assert(!std::is_default_constructible_v<Error>);
static_assert(!std::is_convertible_v<std::string, Error>, "an Error is made on purpose, never by conversion");

TEST(FindTender, ExactBytesOnly) {
    const EngineHandle engine = make_engine();
    const Locked<Tender> rows = engine->tenders->lock();
    const auto found = find_tender(rows, "GEM/2026/B/89410");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->title.substr(0, 6), "Supply");
    struct Case {
        const char* id;
        const char* message;
    };
    const Case misses[] = {
        {"gem/2026/b/89410", "Tender ID 'gem/2026/b/89410' not found"},
        {" GEM/2026/B/89410", "Tender ID ' GEM/2026/B/89410' not found"},
        {"", "Tender ID '' not found"},
        {"it's", "Tender ID 'it's' not found"},
    };
    for (const Case& c : misses) {
        const auto miss = find_tender(rows, c.id);
        ASSERT_FALSE(miss) << c.id;
        EXPECT_EQ(miss.error().message, c.message);
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

Tender tender_of(std::string title, std::string category, std::string ministry, std::string location, double value) {
    Tender t;
    t.tender_id = "T-" + title + "|" + category + "|" + ministry + "|" + location;
    t.title = std::move(title);
    t.category = std::move(category);
    t.ministry_dept = std::move(ministry);
    t.location = std::move(location);
    t.estimated_value_inr = value;
    return t;
}

// The kept index must answer as the plain scan does (which lower-cases each
// field as it reads it), for every query and minimum.
void expect_index_answers_as_the_plain_scan(std::vector<Tender> tenders, const std::vector<std::string>& queries,
                                            const std::vector<double>& minimums) {
    Catalogue catalogue;
    catalogue.tenders = std::move(tenders);
    const EngineHandle engine = make_engine(std::move(catalogue));
    for (const std::string& query : queries) {
        for (const double min : minimums) {
            const std::vector<std::size_t> kept = search_tender_positions(*engine, query, min);
            const std::vector<std::size_t> plain = search_tender_positions(engine->tenders->lock(), query, min);
            EXPECT_EQ(kept, plain) << "query '" << query << "' min " << min;
        }
    }
}

TEST(SearchIndex, AnswersAsThePlainScanTable) {
    const double nan = std::nan("");
    // Fields that touch in the kept buffer ("ab" then "cd"), empty ones,
    // texts that differ only in case, one character lowered to two, final
    // sigma, bytes that are not UTF-8, a NUL, and values the minimum must
    // still be read for (NaN, negative, infinite).
    const std::vector<Tender> tenders = {
        tender_of("ab", "cd", "", "", 1.0),
        tender_of("ab", "cd", "", "", 2.0),
        tender_of("Solar", "", "SOLAR", "", 3.0),
        tender_of("", "", "", "", nan),
        tender_of("ΟΔΟΣ", "\u0130zmir", "x\xff", std::string("n\0ul", 4), -5.0),
        tender_of("bc", "", "", "ab", INFINITY),
        tender_of("abc", "abc", "abc", "abc", 0.0),
    };
    expect_index_answers_as_the_plain_scan(
        tenders,
        {"", "a", "b", "bc", "abcd", "cd", "dab", "solar", "SOLAR", "lars", "οδος", "οδοσ", "i\u0307zmir", "\u0130",
         "x\xff", "\xff", std::string("\0", 1), std::string("n\0ul", 4), "abc", "c", " "},
        {0.0, -INFINITY, -10.0, 1.0, 2.5, INFINITY, nan});
}

// Small alphabets make many near misses, repeats and touching texts.
TEST(SearchIndex, AnswersAsThePlainScanOverRandomCatalogues) {
    std::mt19937 random(2026);
    const std::vector<std::string> pieces = {"a", "b", "A", "B", "σ", "Σ", " ", "\u0130", "i"};
    const auto text = [&](std::size_t most) {
        std::string out;
        for (std::size_t n = random() % (most + 1); n > 0; --n) out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<Tender> tenders;
        for (int i = 0; i < 60; ++i) {
            tenders.push_back(tender_of(text(6), text(3), text(3), text(2), static_cast<double>(random() % 4)));
        }
        std::vector<std::string> queries;
        for (int i = 0; i < 40; ++i) queries.push_back(text(4));
        expect_index_answers_as_the_plain_scan(std::move(tenders), queries, {0.0, 2.0});
    }
}

// A catalogue large enough that the plain scan tests its rows on every
// processor: its texts from an arena, so that most fields share their bytes
// with others (which the scan remembers its answers for), a few of their own.
TEST(SearchIndex, AnswersAsTheLargePlainScanInOrder) {
    auto arena = std::make_shared<TextArena>();
    const std::vector<std::string> places = {"Jaipur", "PUNE", "\u0130zmir", "ΟΔΟΣ", "सौर नगर"};
    Catalogue catalogue;
    for (int i = 0; i < 300000; ++i) {
        Tender t = tender_of("", "", "", "", i % 7);
        t.tender_id = arena->make("T-" + std::to_string(i));
        t.title = i % 1000 == 0   ? Text("Solar " + std::to_string(i))
                  : i % 1000 == 1 ? Text("ΕΝΕΡΓΕΙΑ Ί " + std::to_string(i))
                                  : arena->make(i % 3 ? "Road works" : "Solar pumps");
        t.location = arena->make(places[static_cast<std::size_t>(i) % places.size()]);
        t.category = i % 2 ? arena->make("Works") : Text("Works");
        catalogue.tenders.push_back(std::move(t));
    }
    catalogue.tender_texts = arena;
    arena.reset();
    const EngineHandle engine = make_engine(std::move(catalogue));
    // A title of its own that is not ASCII is lowered where the scan keeps
    // its room: the same bytes for every length.
    const std::string greek = "\u03b5\u03bd\u03b5\u03c1\u03b3\u03b5\u03b9\u03b1 \u03b9\u0301 7001";
    EXPECT_EQ(search_tender_positions(engine->tenders->lock(), greek, 0.0), std::vector<std::size_t>{7001});
    for (const std::string query : {"solar", "solar 5000", "pune", "i\u0307zmir", "οδοσ", "सौर", "works", "absent", "",
                                    greek.c_str()}) {
        for (const double min : {0.0, 3.0}) {
            const std::vector<std::size_t> plain = search_tender_positions(engine->tenders->lock(), query, min);
            EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end())) << query;
            EXPECT_EQ(search_tender_positions(*engine, query, min), plain) << "query '" << query << "' min " << min;
        }
    }
}

TEST(SearchIndex, PagesAreSlicesOfTheWholeAnswer) {
    Catalogue catalogue;
    for (int i = 0; i < 50; ++i) {
        catalogue.tenders.push_back(tender_of(i % 3 == 0 ? "Solar Park" : "Road", "", "", "", i));
    }
    const EngineHandle engine = make_engine(std::move(catalogue));
    const std::vector<std::size_t> whole = search_tender_positions(*engine, "solar", 10.0);
    ASSERT_EQ(whole.size(), 13u);
    const TenderIndex& index = search_index(*engine);
    const Locked<Tender> rows = engine->tenders->lock();
    struct Case {
        std::size_t first, count;
    };
    for (const Case c : {Case{0, 5}, Case{5, 5}, Case{10, 5}, Case{12, 100}, Case{13, 5}, Case{40, 5}, Case{0, 0}}) {
        const TenderPage page = search_tender_page(index, rows, "solar", 10.0, c.first, c.count);
        EXPECT_EQ(page.total, whole.size());
        const std::size_t from = std::min(c.first, whole.size());
        const std::size_t to = std::min(from + c.count, whole.size());
        EXPECT_EQ(page.positions, std::vector<std::size_t>(whole.begin() + from, whole.begin() + to))
            << "first " << c.first << " count " << c.count;
    }
}

// The index's worst catalogue: every text differs, so nothing is shared,
// and every text is long enough for the query and made of its first byte,
// so that each find compares far before it fails. Read as one buffer, each
// text is tried at more starts than the plain scan tries in a field (about
// 1.4 times its time on Linux, 2.0 to 2.3 under Wine, whose byte search is
// slower); it must stay within a small multiple of the plain scan over the
// same rows, and keep little more than the lowered texts.
TEST(SearchIndex, WorstCatalogueCostsNoMoreThanThePlainScan) {
    constexpr int kTenders = 20000;
    Catalogue catalogue;
    std::size_t searched_bytes = 0;
    const std::string repeated(40, 'A');
    for (int i = 0; i < kTenders; ++i) {
        const std::string n = std::to_string(i);
        catalogue.tenders.push_back(tender_of(repeated + "t" + n, repeated + "c" + n, repeated + "m" + n, repeated + "l" + n, i));
        const Tender& t = catalogue.tenders.back();
        searched_bytes += t.title.size() + t.category.size() + t.ministry_dept.size() + t.location.size();
    }
    const EngineHandle engine = make_engine(std::move(catalogue));
    const std::string query = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaz";
    const TenderIndex& index = search_index(*engine);
    EXPECT_EQ(index.text_count(), 4u * kTenders);
    const auto [kept, plain] = timing::best_seconds_in_turn(
        [&] { EXPECT_TRUE(search_tender_positions(*engine, query, 0.0).empty()); },
        [&] { EXPECT_TRUE(search_tender_positions(engine->tenders->lock(), query, 0.0).empty()); });
    EXPECT_LT(kept, 3.0 * plain + 0.01) << "kept " << kept << " s, plain " << plain << " s";
    // The lowered texts, where each starts, and four numbers per tender.
    EXPECT_LE(index.kept_bytes(), searched_bytes + 4 * kTenders * sizeof(std::size_t) + kTenders * 16 + 64);
}

}  // namespace
}  // namespace quillon
