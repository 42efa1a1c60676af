#include "verification.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillon {
namespace {

nlohmann::json report_with(std::uint64_t micros) {
    return nlohmann::json{{"all_passed", true},
                          {"ram_consumption_mb", 11.4},
                          {"services_verified", 8},
                          {"suite", "Quillon (Suite 1)"},
                          {"total_latency_micros", micros}};
}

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
    for (const Case& c : cases) EXPECT_EQ(success_line(report_with(c.micros)), c.line) << c.micros << " us";
}

TEST(Verification, ReportOnTheSeedAndOneMoreSpineEntry) {
    const EngineHandle engine = make_engine();
    const auto report = verify_services(*engine);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["all_passed"], true);
    EXPECT_EQ((*report)["services_verified"], 8);
    EXPECT_EQ((*report)["suite"], "Quillon (Suite 1)");
    EXPECT_EQ((*report)["ram_consumption_mb"], 11.4);
    EXPECT_TRUE((*report)["total_latency_micros"].is_number_unsigned());
    EXPECT_EQ(engine->audit_spine->lock()->size(), 1u);
    ASSERT_TRUE(verify_services(*engine));
    EXPECT_EQ(engine->audit_spine->lock()->size(), 2u);
}

TEST(Verification, DispatchErrorIsReturnedNotACheckFailure) {
    Catalogue catalogue = seed_catalogue();
    catalogue.tenders.erase(catalogue.tenders.begin());  // the Solar tender goes
    catalogue.tenders.front().title = "Solar street lights";  // ...but the search still finds one
    const EngineHandle engine = make_engine(std::move(catalogue));
    const auto report = verify_services(*engine);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, "Tender ID 'GEM/2026/B/89410' not found");
}

using VerificationDeathTest = ::testing::Test;

TEST_F(VerificationDeathTest, FailedChecksStopTheProgramNamingTheCondition) {
    struct Case {
        const char* name;
        void (*alter)(Catalogue&);
        const char* message;
    };
    const Case cases[] = {
        {"third auction", [](Catalogue& c) { c.auctions.push_back(c.auctions.front()); },
         "bank auctions: expected 2 records, observed 3"},
        {"no solar tender", [](Catalogue& c) { c.tenders.front().title = "Wind"; c.tenders.front().category = "Wind"; },
         "the search result `solar_tenders` is empty"},
        {"no customs", [](Catalogue& c) { c.customs.clear(); }, "customs entries: expected 1 records, observed 0"},
        {"two gazettes", [](Catalogue& c) { c.gazette.push_back(c.gazette.front()); },
         "gazette notices: expected 1 records, observed 2"},
    };
    for (const Case& c : cases) {
        Catalogue catalogue = seed_catalogue();
        c.alter(catalogue);
        const EngineHandle engine = make_engine(std::move(catalogue));
        EXPECT_EXIT((void)verify_services(*engine), ::testing::ExitedWithCode(1), c.message) << c.name;
    }
}

TEST_F(VerificationDeathTest, NothingFollowsTheStartLineWhenACheckFails) {
    Catalogue catalogue = seed_catalogue();
    catalogue.auctions.push_back(catalogue.auctions.front());
    const EngineHandle engine = make_engine(std::move(catalogue));
    const std::string path = ::testing::TempDir() + "quillon_verification_stdout.txt";
    EXPECT_EXIT(
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            (void)run_verification(*engine);
            std::_Exit(0);  // not reached: the failed check ends the program first
        },
        ::testing::ExitedWithCode(1), "bank auctions: expected 2 records, observed 3");
    std::ifstream written(path);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), "[*] Running Comprehensive 8-in-1 Quillon Verification...\n");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quillon
