#include "search.hpp"

#include <cmath>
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
        for (const Tender& t : search_tenders(*engine->tenders, query, min_value)) ids.push_back(t.tender_id);
        // The positional form matches the engine's kept lower-cased fields:
        // it must find the same tenders.
        std::vector<std::string> at_positions;
        const std::vector<Tender> all = list_tenders(*engine->tenders);
        for (const std::size_t i : search_tender_positions(*engine, query, min_value)) {
            at_positions.push_back(all.at(i).tender_id);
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
    for (const Case& c : cases) EXPECT_EQ(lower_case(c.input), c.lowered) << "input " << c.input;
}

TEST(LowerCase, InvalidUtf8DoesNotBreakTheSearch) {
    const std::string bad = "SOLAR\xff";
    const std::string lowered = lower_case(bad);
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
            const bool expected = lower_case(field).find(lower_case(query)) != std::string::npos;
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
