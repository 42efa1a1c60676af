/*
 * These tests pin how an engine's verification run reports its outcome: a report with a success
 * line, or an error that is either a failed check or a dispatch error. Each test that runs the
 * engine builds its own, from the seed catalogue or from an altered copy, so audit spine counts
 * start afresh. One table of broken catalogues serves two tests: one calls verify_services
 * directly, the other watches the lines run_verification emits.
 */
#include "engine/verification.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/reports.hpp"

namespace quillon {
namespace {

// Milliseconds are the microseconds over 1000 with no trailing zeros: 1500 gives 1.5, 2000 gives
// 2, 7 gives 0.007.
TEST(Verification, SuccessLineTable) {
    struct Case {
        std::uint64_t micros;
        const char* line;
    };
    const Case cases[] = {
        {245, "[SUCCESS] All 8 Services Verified in 245 \u00B5s (0.245 ms)."},
        {1500, "[SUCCESS] All 8 Services Verified in 1500 \u00B5s (1.5 ms)."},
        {2000, "[SUCCESS] All 8 Services Verified in 2000 \u00B5s (2 ms)."},
        {0, "[SUCCESS] All 8 Services Verified in 0 \u00B5s (0 ms)."},
        {7, "[SUCCESS] All 8 Services Verified in 7 \u00B5s (0.007 ms)."},
    };
    for (const Case& c : cases) {
        const VerificationReport report{.all_passed = true,
                                        .ram_consumption_mb = 11.4,
                                        .services_verified = 8,
                                        .suite = "Quillon (Suite 1)",
                                        .total_latency_micros = c.micros};
        EXPECT_EQ(success_line(report), c.line) << c.micros << " us";
    }
}

// Each successful run adds one entry to the audit spine, so the second run on the same engine
// takes it from 1 to 2.
TEST(Verification, ReportOnTheSeedAndOneMoreSpineEntry) {
    const EngineHandle engine = make_engine();
    const auto report = verify_services(*engine);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->all_passed);
    EXPECT_EQ(report->services_verified, 8);
    EXPECT_EQ(report->suite, "Quillon (Suite 1)");
    EXPECT_EQ(report->ram_consumption_mb, 11.4);
    EXPECT_EQ(engine->audit_spine->lock()->size(), 1u);
    ASSERT_TRUE(verify_services(*engine));
    EXPECT_EQ(engine->audit_spine->lock()->size(), 2u);
}

TEST(Verification, DispatchErrorIsReturnedNotACheckFailure) {
    Catalogue catalogue = seed_catalogue();
    // The erase must come first: front() on the next line is then the following tender, which
    // keeps its own ID. The search finds it and the check passes, but the dispatch for the erased
    // ID fails.
    catalogue.tenders.erase(catalogue.tenders.begin());  // the Solar tender goes
    catalogue.tenders.front().title = "Solar street lights";  // ...but the search still finds one
    const EngineHandle engine = make_engine(std::move(catalogue));
    const auto report = verify_services(*engine);
    ASSERT_FALSE(report);
    // get_if gives null when the error holds the other alternative, so the assertion below stops
    // the test before the pointer is read.
    const auto* error = std::get_if<Error>(&report.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "Tender ID 'GEM/2026/B/89410' not found");
}

// A broken catalogue for each check that reads the catalogue.
struct BrokenCatalogue {
    const char* name;
    void (*alter)(Catalogue&);
    const char* condition;
};

// Copies of a record count as records, so pushing the front auction again turns the expected 2
// into 3.
const BrokenCatalogue kBrokenCatalogues[] = {
    {"third auction", [](Catalogue& c) { c.auctions.push_back(c.auctions.front()); },
     "bank auctions: expected 2 records, observed 3"},
    {"no solar tender", [](Catalogue& c) { c.tenders.front().title = "Wind"; c.tenders.front().category = "Wind"; },
     "the search result `solar_tenders` is empty"},
    {"no customs", [](Catalogue& c) { c.customs.clear(); }, "customs entries: expected 1 records, observed 0"},
    {"two gazettes", [](Catalogue& c) { c.gazette.push_back(c.gazette.front()); },
     "gazette notices: expected 1 records, observed 2"},
};

EngineHandle engine_with(const BrokenCatalogue& broken) {
    Catalogue catalogue = seed_catalogue();
    broken.alter(catalogue);
    return make_engine(std::move(catalogue));
}

TEST(Verification, FailedChecksAreReturnedNamingTheConditionBeforeAnyDispatch) {
    for (const BrokenCatalogue& c : kBrokenCatalogues) {
        const EngineHandle engine = engine_with(c);
        const auto report = verify_services(*engine);
        ASSERT_FALSE(report) << c.name;
        const auto* check = std::get_if<FailedCheck>(&report.error());
        ASSERT_NE(check, nullptr) << c.name;
        EXPECT_EQ(check->condition, c.condition) << c.name;
        // A successful run leaves an entry here, so an empty spine shows that the check failed
        // before anything was dispatched.
        EXPECT_TRUE(engine->audit_spine->lock()->empty()) << c.name;
    }
}

TEST(Verification, NothingFollowsTheStartLineWhenACheckFails) {
    for (const BrokenCatalogue& c : kBrokenCatalogues) {
        const EngineHandle engine = engine_with(c);
        std::vector<std::string> lines;
        // Each line is copied into a string, as the view need not outlive the callback.
        const auto outcome = run_verification(*engine, [&](std::string_view line) { lines.emplace_back(line); });
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(std::get<FailedCheck>(outcome.error()).condition, c.condition) << c.name;
        // Asserted rather than expected, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find("[*] Running Comprehensive 8-in-1 Quillon Verification..."), std::string::npos);
    }
}

}  // namespace
}  // namespace quillon
