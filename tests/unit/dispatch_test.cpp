// Under ThreadSanitizer (tests/CMakeLists.txt): eight threads signing one chain, and the audit
// log's flush thread answering dispatches.
// tsan: Dispatch*
#include "engine/audit/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/audit/alert_text.hpp"
#include "engine/audit/log_writer.hpp"
#include "engine/audit/spine.hpp"
#include "engine/records_json.hpp"
#include "engine/search/search.hpp"
#include "platform/log_file.hpp"
#include "support/digests.hpp"
#include "support/spine.hpp"
#include "text/json_tree.hpp"
#include "text/sha256.hpp"
#include "text/time_text.hpp"
#include "support/scratch.hpp"

namespace quillon {
namespace {

using std::chrono::sys_days;
using testing_support::spine_is_intact;
using namespace std::chrono_literals;

// Stands for 2026-11-20 09:30:00 UTC. Engines given this clock put the same time on each entry, so
// timestamps and whole documents can be compared with constants.
constexpr auto kFixedInstant = sys_days{std::chrono::year{2026} / 11 / 20} + 9h + 30min;

// Digests below were computed with an independent SHA-256 implementation.
struct AlertCase {
    const char* tender_id;
    const char* text;
    // Lower-case hex of the SHA-256 over the bytes of text, so a change to the wording of an alert
    // needs a new value here and in the chain hash below.
    const char* payload_hash;
    const char* first_chain_hash;  // chained from the genesis value
};

// Other tests refer to rows 0 and 1 by index, so new rows belong at the end. Amounts are shown in
// lakhs of 100,000 rupees: the first tender's estimated value of 85000000 appears as 850.00 Lakhs.
const AlertCase kAlerts[] = {
    {"GEM/2026/B/89410",
     "\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n\n*ID:* GEM/2026/B/89410\n"
     "*Title:* Supply, Installation & 5-Yr AMC of 2.5MW Grid-Tied Solar Power Plant\n"
     "*Ministry:* Ministry of New and Renewable Energy (MNRE)\n*Value:* \u20B9850.00 Lakhs\n"
     "*EMD:* \u20B917.00 Lakhs\n*Closing Date:* 2026-11-20 15:00 IST\n*Action:* Open portal to bid immediately.",
     "05657aa717367f012cae89f8f4b1eae9a8b9075ce56aadc3b91a488045bf8ef5",
     "f5013ab5a092ea914075b523325c1d0db53db90e64ba6dfab551da2d3d3e71d9"},
    {"CPPP/2026/IT/4412",
     "\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n\n*ID:* CPPP/2026/IT/4412\n"
     "*Title:* Turnkey CCTV Surveillance & AI Edge Facial Recognition for 12 Central Prisons\n"
     "*Ministry:* Ministry of Home Affairs (MHA)\n*Value:* \u20B91420.00 Lakhs\n"
     "*EMD:* \u20B928.40 Lakhs\n*Closing Date:* 2026-11-28 17:00 IST\n*Action:* Open portal to bid immediately.",
     "ce76d40f55fcbc8f88a930425f1acd0104fdacd41beabdbfd08d9313c54d9ef2",
     "c03b92fd5426917b6c0ca466112dc8ab221116dd0654eaaca1690a4403ab6cd9"},
    {"GEM/2026/MED/1094",
     "\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n\n*ID:* GEM/2026/MED/1094\n"
     "*Title:* Annual Procurement of Hospital ICU Monitors & Automated Ventilators\n"
     "*Ministry:* All India Institute of Medical Sciences (AIIMS)\n*Value:* \u20B9450.00 Lakhs\n"
     "*EMD:* \u20B99.00 Lakhs\n*Closing Date:* 2026-11-15 14:00 IST\n*Action:* Open portal to bid immediately.",
     "0a5bf306963dab65055cc6ad446aaf4459bc7c5012f9e02ff1c10d2ee86f42dd",
     "4c7cb8b3c5b3177b97ad879a92cc00c24cb17a9f022ad19be4c5b024534028e9"},
};

// Gives each test its own engine with the seed catalogue, a clock that stands still and no audit
// log, so the chain starts from genesis in each test and results carry no receipt.
class DispatchTest : public ::testing::Test {
protected:
    // For dispatches that have to succeed. A refusal is recorded as a test failure and replaced by
    // an empty result, so the caller never dereferences an error; tests that expect a refusal call
    // dispatch_alert themselves.
    DispatchResult dispatch(std::string_view id, std::string_view recipient = "+919876543210") {
        auto result = dispatch_alert(*engine, id, recipient);
        EXPECT_TRUE(result) << "dispatch of " << id;
        return result ? *result : DispatchResult{};
    }
    // The lock is a temporary that ends with the expression, so nothing stays locked when the test
    // goes on to its next dispatch.
    std::size_t spine_length() { return engine->audit_spine->lock()->size(); }
    // Needs at least one entry, since back() on an empty spine is undefined; call it after a
    // dispatch that succeeded.
    AuditEntryText last_entry() { return render(engine->audit_spine->lock()->back()); }

    EngineHandle engine = make_engine(seed_catalogue(), [] { return kFixedInstant; });
};

// Checks the hashing helper itself, because tests below use it as the reference for payload and
// chain hashes. The third message is 56 bytes long: with its padding byte and 8-byte length it no
// longer fits one 64-byte block, so the step to a second block is covered too.
TEST(Sha256, KnownAnswers) {
    EXPECT_EQ(testing_support::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(testing_support::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(testing_support::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST_F(DispatchTest, AlertTextAndHashesOfEachSeedTender) {
    for (const AlertCase& c : kAlerts) {
        {
            // The found tender is read while this lock is held, and the enclosing block lets the
            // lock go before the row continues.
            const Locked<Tender> tenders = engine->tenders->lock();
            const auto tender = find_tender(tenders, c.tender_id);
            ASSERT_TRUE(tender) << c.tender_id;
            EXPECT_EQ(compose_alert_text(**tender), c.text) << c.tender_id;
            EXPECT_EQ(to_hex(alert_text_digest(**tender)), c.payload_hash) << c.tender_id;
        }
        // Hashes the expected text by itself, so a wrong constant in the table can be told from a
        // wrong digest in the engine.
        EXPECT_EQ(testing_support::sha256_hex(c.text), c.payload_hash) << c.tender_id;

        // The expected chain hash starts from genesis, so it holds for the first entry of an
        // engine alone. Sharing one engine would chain the second row from the first.
        const EngineHandle fresh = make_engine(seed_catalogue(), [] { return kFixedInstant; });
        const auto result = dispatch_alert(*fresh, c.tender_id, "+919876543210");
        ASSERT_TRUE(result) << c.tender_id;
        EXPECT_EQ(result->merkle_audit_hash, c.first_chain_hash) << c.tender_id;
        EXPECT_EQ(render(fresh->audit_spine->lock()->front()).payload_hash, c.payload_hash) << c.tender_id;
    }
}

TEST(AlertText, DigestIsOfTheComposedTextAtEveryLength) {
    Tender tender = seed_catalogue().tenders.front();
    // Around and far beyond the inline buffer the digest formats into.
    for (const std::size_t title_length : {0, 1, 150, 180, 200, 4000}) {
        // The title is the one part that varies, so it sets the length of the whole alert, from an
        // empty title to one of 4000 characters.
        tender.title = std::string(title_length, 'x');
        EXPECT_EQ(alert_text_digest(tender), sha256(compose_alert_text(tender))) << title_length;
    }
}

// Each tender's alert digest is kept from the first use of the catalogue; a
// catalogue other than the seed, with the tenders in another order, must
// still sign each tender's own text, with the one instant it reports.
TEST(AlertText, DispatchSignsEachTendersOwnTextAtTheInstantItReports) {
    Catalogue catalogue = seed_catalogue();
    // With the order reversed and one title changed, a digest kept by position or taken from the
    // seed would belong to the wrong text, and the comparison below would show it.
    std::reverse(catalogue.tenders.begin(), catalogue.tenders.end());
    catalogue.tenders.front().title = "A title of its own";
    // Held by a shared_ptr so that the count lives as long as the clock does, and stays a single
    // count even if the lambda is copied.
    auto ticks = std::make_shared<std::int64_t>(0);
    const auto engine = make_engine(catalogue, [ticks] {
        // Each reading is one second later than the one before: 1800000001 seconds after the
        // epoch, then 1800000002. If a dispatch read the clock once for the entry and again for
        // the result, the two timestamps would differ.
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + ++*ticks));
    });
    for (const Tender& tender : catalogue.tenders) {
        const auto result = dispatch_alert(*engine, tender.tender_id, "+91");
        ASSERT_TRUE(result) << tender.tender_id;
        // Copies the entry out, because the lock that guards the spine is gone once the statement
        // ends.
        const AuditEntry entry = engine->audit_spine->lock()->back();
        EXPECT_EQ(entry.payload_hash, sha256(compose_alert_text(tender))) << tender.tender_id;
        EXPECT_EQ(rfc3339_utc(entry.timestamp), result->timestamp) << tender.tender_id;
    }
}

// What a tender does not know shows as a dash, where the seed tenders show their figures.
TEST(AlertText, WhatATenderDoesNotKnowIsADash) {
    // The estimated value and the closing date are left unset and must each come out as a dash,
    // while the EMD of 150000 rupees still shows as 1.50 Lakhs: one missing figure does not blank
    // another.
    Tender t;
    t.tender_id = "OCDS-1";
    t.title = "Road works";
    t.ministry_dept = "PWD";
    t.emd_amount_inr = 150000.0;
    EXPECT_EQ(compose_alert_text(t),
              "\U0001F6A8 *GOVT TENDER ALERT (GeM / CPPP)*\n\n*ID:* OCDS-1\n*Title:* Road works\n*Ministry:* PWD\n"
              "*Value:* \u2014\n*EMD:* \u20B91.50 Lakhs\n*Closing Date:* \u2014\n"
              "*Action:* Open portal to bid immediately.");
    // The digest has to cover the dashes as well, or an incomplete tender would be signed with a
    // hash that does not match its text.
    EXPECT_EQ(alert_text_digest(t), sha256(compose_alert_text(t)));
}

TEST_F(DispatchTest, ResultDocumentIsExact) {
    const DispatchResult result = dispatch("GEM/2026/B/89410");
    const char* const kDocument =
        R"({"estimated_value_inr":85000000.0,"latency_microseconds":18,"merkle_audit_hash":"f5013ab5a092ea914075b523325c1d0db53db90e64ba6dfab551da2d3d3e71d9","recipient":"+919876543210","status":"DISPATCHED_IN_SUB_1_SECOND","tender_id":"GEM/2026/B/89410","timestamp":"2026-11-20T09:30:00+00:00"})";
    // Compared as text and not as parsed JSON, so the alphabetical order of the members, the .0 on
    // the value and the absence of spaces all count.
    EXPECT_EQ(json_text::compact(to_value(result)), kDocument);
    // Without an audit log there is no receipt, and the text is the document alone.
    EXPECT_FALSE(result.receipt);
    EXPECT_EQ(value_text(result), kDocument);
    const AuditEntryText entry = last_entry();
    // The entry in the spine carries the same instant as the document returned to the caller.
    EXPECT_EQ(entry.timestamp, "2026-11-20T09:30:00+00:00");
    EXPECT_EQ(entry.channel, "WHATSAPP_DISPATCH");
    EXPECT_EQ(entry.chain_hash, kAlerts[0].first_chain_hash);
}

// The same tender gives the same payload hash twice, yet the chain hashes differ because the
// second one takes in the first.
TEST_F(DispatchTest, SecondDispatchChainsFromTheFirst) {
    const auto first = dispatch("GEM/2026/B/89410");
    const auto second = dispatch("GEM/2026/B/89410");
    ASSERT_EQ(spine_length(), 2u);
    const std::vector<AuditEntry> rows = list_rows(*engine->audit_spine);
    EXPECT_EQ(rows[0].payload_hash, rows[1].payload_hash);
    EXPECT_NE(first.merkle_audit_hash, second.merkle_audit_hash);
    EXPECT_EQ(render(rows[0]).chain_hash, first.merkle_audit_hash);
    // Works the chain rule out by hand: SHA-256 over the previous chain hash in hex, the payload
    // hash in hex and the channel name, joined without separators. Here that is 64 + 64 + 17 = 145
    // bytes.
    EXPECT_EQ(second.merkle_audit_hash,
              testing_support::sha256_hex(first.merkle_audit_hash + render(rows[1]).payload_hash + "WHATSAPP_DISPATCH"));
    EXPECT_TRUE(spine_is_intact(*engine));
}

TEST_F(DispatchTest, FailedDispatchChangesNothingAndTheChainGoesOn) {
    // Calls dispatch_alert directly, since the fixture's helper would count the refusal as a
    // failure.
    auto miss = dispatch_alert(*engine, "GEM/0000/X/1", "+919876543210");
    ASSERT_FALSE(miss);
    EXPECT_EQ(miss.error().message, "Tender ID 'GEM/0000/X/1' not found");
    EXPECT_EQ(spine_length(), 0u);

    const auto first = dispatch("CPPP/2026/IT/4412");
    EXPECT_EQ(first.merkle_audit_hash, kAlerts[1].first_chain_hash);  // still from genesis
    // Ids are matched with their case, so the lower-case spelling of a known id is not found and
    // the spine keeps its one entry.
    ASSERT_FALSE(dispatch_alert(*engine, "gem/2026/b/89410", "x"));
    EXPECT_EQ(spine_length(), 1u);
    dispatch("GEM/2026/B/89410");
    ASSERT_EQ(spine_length(), 2u);
    EXPECT_TRUE(spine_is_intact(*engine));
}

// Neither an empty recipient nor one with quotes in it is refused or altered. The alert text does
// not mention the recipient, so it has no part in the payload hash.
TEST_F(DispatchTest, RecipientIsCopiedUnchecked) {
    EXPECT_EQ(dispatch("GEM/2026/MED/1094", "").recipient, "");
    EXPECT_EQ(dispatch("GEM/2026/MED/1094", "not a \"phone\"").recipient, "not a \"phone\"");
}

TEST_F(DispatchTest, TamperedSpineIsDetected) {
    dispatch("GEM/2026/B/89410");
    dispatch("CPPP/2026/IT/4412");
    dispatch("GEM/2026/MED/1094");
    ASSERT_TRUE(spine_is_intact(*engine));
    // Flips one bit in the second of the three entries. The chain hash stored with that entry was
    // made from the old payload hash, so working it out again no longer gives the stored value.
    engine->audit_spine->lock()->at(1).payload_hash[0] ^= 1u;
    EXPECT_FALSE(spine_is_intact(*engine));
}

TEST(DispatchConcurrency, EightThreadsNeverForkTheChain) {
    const EngineHandle engine = make_engine();
    constexpr int kThreads = 8;
    constexpr int kEach = 1000;
    // The threads only count their failures, and one expectation after the joins reports the
    // total.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Takes t by value because the loop goes on changing it while the threads run. The engine
        // and the counter are taken by reference, and the joins below keep them alive for long
        // enough.
        threads.emplace_back([&, t] {
            // Even threads send one tender and odd threads another, so different payloads mix in
            // the one chain.
            const char* id = t % 2 == 0 ? "GEM/2026/B/89410" : "CPPP/2026/IT/4412";
            for (int i = 0; i < kEach; ++i) {
                if (!dispatch_alert(*engine, id, "+91")) ++failures;
                // Readers of the other collections run alongside.
                if (i % 100 == 0) (void)list_tenders(*engine->tenders);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The count must be 8 x 1000 = 8000, which shows that no append was lost. Two entries chained
    // from the same predecessor would leave the count right, so the chain is checked as well.
    EXPECT_EQ(engine->audit_spine->lock()->size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_TRUE(spine_is_intact(*engine));
}

namespace fs = std::filesystem;

// Dispatches into an audit log of a folder of its own, with the writer's
// failure reports kept and the faults the log's file is to meet. The clock
// moves on a second per reading, so that no two entries are alike.
class DispatchIntoLog : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Naming the folder after the test keeps two tests of this fixture from sharing a log;
        // whatever an earlier run left there is removed before the folder is made.
        folder = testing_support::scratch_path(std::string("quillon-dispatch-") + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "alerts.jsonl").string();
    }
    void TearDown() override {
        // The log is closed before its folder is removed, since Windows does not let an open log
        // be deleted.
        close_log();
        // The fault is set for LogFile as a whole and not for one object, so without this it would
        // carry over into the next test of the same process.
        platform::LogFile::inject_fault({});
        fs::remove_all(folder);
    }

    // The `nth` call of each kind (counted from 1, from here on) fails with
    // an I/O error of the test's own; set before the log is opened.
    void fail_calls(std::map<platform::LogFile::Call, int> nth) {
        // The lambda carries its own count of calls for each kind, which is why it is mutable.
        platform::LogFile::inject_fault(
            [nth = std::move(nth), made = std::map<platform::LogFile::Call, int>{}](
                platform::LogFile::Call call) mutable -> std::optional<std::string> {
                const auto failing = nth.find(call);
                // Counts a call only if its kind is listed, and fails it on an exact match: with
                // sync_data set to 3, the first two calls pass, the third fails and the fourth
                // passes again.
                if (failing == nth.end() || ++made[call] != failing->second) return std::nullopt;
                // Truncate fails with a text of its own, so a message that joins two failures
                // shows which call each part came from.
                return call == platform::LogFile::Call::truncate ? "injected: No space left on device"
                                                                 : "injected: Input/output error";
            });
    }

    // Calling it again after close_log plays a restart: a new engine with an empty spine opens the
    // log already on disk. The ticks are not reset, so the time goes on from where it was.
    void open_log() {
        engine = make_engine(seed_catalogue(), [this] { return kFixedInstant + std::chrono::seconds(ticks++); });
        auto writer = AuditLogWriter::open(path, {});
        ASSERT_TRUE(writer) << writer.error().message;
        (*writer)->attach(engine->audit_spine);
        // Told on the flush thread before the dispatch it fails returns.
        (*writer)->report_failures_to([this](const AuditLogWriter::Failure& failure) { reports.push_back(failure); });
        // Moving the writer in makes the engine its owner, so the log lives exactly as long as the
        // engine unless someone takes it out.
        engine->audit_log = std::move(*writer);
    }
    // Destroying the engine destroys the writer it owns, and that closes the log's file. Tests do
    // it before reading the finished log or opening it again.
    void close_log() { engine.reset(); }

    // Hands back the whole expected value, unlike the helper of DispatchTest, because the tests
    // here also look at the errors.
    std::expected<DispatchResult, Error> dispatch(std::string_view id = "GEM/2026/B/89410") {
        return dispatch_alert(*engine, id, "+919876543210");
    }
    // Reads in binary so that line ends and sizes are those on disk. A missing file reads as
    // empty, so a test that must tell the two apart has to ask fs::exists first.
    std::string log_bytes() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Splits at line feeds and leaves them out. A tail without a line feed is dropped, so a torn
    // last line does not count as an entry: "a\nb" gives just "a".
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        const std::string bytes = log_bytes();
        for (std::size_t at = 0, lf; (lf = bytes.find('\n', at)) != std::string::npos; at = lf + 1) {
            lines.push_back(bytes.substr(at, lf - at));
        }
        return lines;
    }
    // Gives a string member without its quotes and anything else as JSON text, so a number can be
    // compared as text too. A member that is absent reads as null.
    static std::string member(const std::string& line, const std::string& name) {
        const auto json = nlohmann::json::parse(line);
        return json[name].is_string() ? json[name].get<std::string>() : json[name].dump();
    }
    // Builds the error a dispatch returns, which puts the log's path in front of the reason; the
    // writer's own failure() gives the reason alone.
    std::string cause(const std::string& reason) const { return "audit log " + path + ": " + reason; }

    fs::path folder;
    std::string path;
    EngineHandle engine;
    // Seconds added to the fixed instant. It keeps counting across restarts, so an alert repeated
    // after one gets a later time than the first.
    int ticks = 0;
    std::vector<AuditLogWriter::Failure> reports;
};

TEST_F(DispatchIntoLog, EachResultNamesItsEntryEvenWhereTheChainHashRepeats) {
    open_log();
    std::vector<DispatchResult> results;
    for (const char* id : {"GEM/2026/B/89410", "CPPP/2026/IT/4412", "GEM/2026/MED/1094"}) {
        auto result = dispatch(id);
        ASSERT_TRUE(result) << result.error().message;
        results.push_back(*result);
    }
    close_log();
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 3U);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(results[i].receipt) << i;
        // Entries are numbered from 1, the vectors from 0.
        EXPECT_EQ(results[i].receipt->seq, i + 1) << i;
        EXPECT_EQ(results[i].receipt->entry_hash, member(lines[i], "entry_hash")) << i;
        // Last, after the document's own members.
        DispatchResult without = results[i];
        without.receipt.reset();
        std::string document = value_text(without);
        // Takes off the closing brace so that the two receipt members can be added before it is
        // put back. For the first entry the addition starts with ,"seq":1.
        document.pop_back();
        EXPECT_EQ(value_text(results[i]), document + R"(,"seq":)" + std::to_string(i + 1) + R"(,"entry_hash":")" +
                                              results[i].receipt->entry_hash + R"("})")
            << i;
    }
    // The third line torn, as a crash leaves it, and cut at the restart: the
    // same alert again chains to the same hash, and only the receipt tells
    // the two dispatches apart.
    fs::resize_file(path, fs::file_size(path) - 10);
    open_log();
    const auto again = dispatch("GEM/2026/MED/1094");
    ASSERT_TRUE(again) << again.error().message;
    // No time goes into the chain hash, so the same previous hash, text and channel give the same
    // value again.
    EXPECT_EQ(again->merkle_audit_hash, results[2].merkle_audit_hash);
    ASSERT_TRUE(again->receipt);
    // Two whole lines survived the cut, so the repeated alert becomes entry 3 once more.
    EXPECT_EQ(again->receipt->seq, 3U);
    EXPECT_NE(again->receipt->entry_hash, results[2].receipt->entry_hash);
    close_log();
    EXPECT_EQ(again->receipt->entry_hash, member(log_lines().at(2), "entry_hash"));
}

// A flush that fails may leave its bytes readable but never durable (Linux
// marks the pages clean and reports the failure once): they are cut off
// before anyone is answered, so a restart builds on what is on disk.
TEST_F(DispatchIntoLog, AFailedFlushCutsTheLogBackToItsLastFlushedEntry) {
    // Opening the log uses up none of the counted calls and each dispatch uses one, so the third
    // dispatch is the one that fails.
    fail_calls({{platform::LogFile::Call::sync_data, 3}});
    open_log();
    ASSERT_TRUE(dispatch());
    ASSERT_TRUE(dispatch());
    // Holds the two flushed entries, which is exactly what the file has to be cut back to.
    const std::string flushed = log_bytes();
    const auto failed = dispatch();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, cause("injected: Input/output error"));
    EXPECT_EQ(log_bytes(), flushed);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].error.message, failed.error().message);
    // The cut succeeded, so the report says that no unflushed bytes remain in the file.
    EXPECT_FALSE(reports[0].unflushed_left);
    // The failure is lasting. The injected fault would let a fourth flush through, yet the writer
    // goes on answering with its first error and does not report it again.
    const auto later = dispatch();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message, failed.error().message);
    EXPECT_EQ(reports.size(), 1U) << "told once";
    close_log();

    // A new writer on the same file starts without the failure. The fault is still installed, but
    // its count is already past 3, so it stops nothing more.
    open_log();
    const auto restarted = dispatch();
    ASSERT_TRUE(restarted) << restarted.error().message;
    // Numbering goes on after the two flushed entries, so the entry that was cut off leaves no
    // gap.
    EXPECT_EQ(restarted->receipt->seq, 3U);
    close_log();
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(log_bytes().substr(0, flushed.size()), flushed);
}

TEST_F(DispatchIntoLog, ACutThatFailsTooIsReportedAsBytesThatMayNotBeOnDisk) {
    // The second flush fails, and then so does the first truncate, which was meant to undo what
    // that flush left behind.
    fail_calls({{platform::LogFile::Call::sync_data, 2}, {platform::LogFile::Call::truncate, 1}});
    open_log();
    ASSERT_TRUE(dispatch());
    const auto failed = dispatch();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              cause("injected: Input/output error; then cutting the file back to its last flushed entry failed "
                    "too (injected: No space left on device), so it may hold entries that are not on disk"));
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].error.message, failed.error().message);
    // Tells the receiver of the report that the file may hold entries beyond the last flushed one.
    EXPECT_TRUE(reports[0].unflushed_left);
}

#ifndef _WIN32  // Windows lets no one remove, rename or write the open log
// The answers of a flush would vouch for entries that are not in the log at
// the path: every one of them fails instead, as after a failed flush.
TEST_F(DispatchIntoLog, AFlushThatFindsTheLogGoneOrChangedFailsIt) {
    struct Case {
        const char* name;
        // Applied to the log's path between two dispatches, while the writer still has the file
        // open.
        std::function<void(const std::string& path)> change;
        std::string reason;  // "{line}" for the length of one entry's line
    };
    // The renamed copy has the same bytes and length as the log, so neither can give it away; what
    // differs is that another file now stands at the path. The cut file is still the same file,
    // and there it is the length that tells.
    const std::vector<Case> cases = {
        {"its folder removed", [](const std::string& log) { fs::remove_all(fs::path(log).parent_path()); },
         "the file is no longer at its path (No such file or directory)"},
        {"a copy renamed over it",
         [](const std::string& log) {
             fs::copy_file(log, log + ".copy");
             fs::rename(log + ".copy", log);
         },
         "another file has taken its path (renamed or copied over it)"},
        // What copytruncate does: the next line would land at the start.
        {"cut to nothing", [](const std::string& log) { fs::resize_file(log, 0); },
         "the file is 0 bytes, not the {line} written (cut, or written by another program)"},
    };
    for (const Case& c : cases) {
        // Needed in each round, since the previous one ends by removing the folder.
        fs::create_directories(folder);
        open_log();
        reports.clear();
        ASSERT_TRUE(dispatch()) << c.name;
        std::string reason = c.reason;
        if (const auto at = reason.find("{line}"); at != std::string::npos) {
            // The size is read while the log holds exactly one entry and before the change, after
            // which the file may be gone or empty. The 6 is the length of the placeholder being
            // replaced.
            reason.replace(at, 6, std::to_string(fs::file_size(path)));
        }
        c.change(path);
        // Keeps a missing file apart from an empty one, so the comparison below also notices a
        // file that the failed dispatch had created.
        const std::optional<std::string> left = fs::exists(path) ? std::optional(log_bytes()) : std::nullopt;
        const auto failed = dispatch();
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(fs::exists(path) ? std::optional(log_bytes()) : std::nullopt, left)
            << c.name << ": nothing written into what is at the path";
        EXPECT_EQ(failed.error().message, cause(reason)) << c.name;
        EXPECT_EQ(engine->audit_log->failure(), reason) << c.name;
        // The first entry stays. The second had to be taken back, or the spine would hold an alert
        // for which the caller was told of a failure.
        EXPECT_EQ(engine->audit_spine->lock()->size(), 1U) << c.name << ": the failed entry taken back";
        const auto later = dispatch();
        ASSERT_FALSE(later) << c.name;
        EXPECT_EQ(later.error().message, failed.error().message) << c.name;
        ASSERT_EQ(reports.size(), 1U) << c.name;
        // The change was noticed before anything was written, so there were no unflushed bytes to
        // leave behind.
        EXPECT_FALSE(reports[0].unflushed_left) << c.name;
        close_log();
        fs::remove_all(folder);
    }
}
#endif

TEST(TimeText, FractionDigitsFollowTheNanoseconds) {
    using std::chrono::nanoseconds;
    // The same instant as kFixedInstant, but already in the clock's own unit, so the fractions
    // below can be added to it directly.
    const auto base = std::chrono::system_clock::time_point{sys_days{std::chrono::year{2026} / 11 / 20} + 9h + 30min};
    struct Case {
        long long nanos;
        const char* text;
    };
    // The fraction has 0, 3, 6 or 9 digits, the shortest of these that loses nothing. So 123456700
    // ns needs all nine and keeps its two zeros, while 1000 ns is one microsecond and takes six.
    const Case cases[] = {
        {0, "2026-11-20T09:30:00+00:00"},
        {123000000, "2026-11-20T09:30:00.123+00:00"},
        {123456000, "2026-11-20T09:30:00.123456+00:00"},
        {123456700, "2026-11-20T09:30:00.123456700+00:00"},
        {1, "2026-11-20T09:30:00.000000001+00:00"},
        {1000, "2026-11-20T09:30:00.000001+00:00"},
        {999999999, "2026-11-20T09:30:00.999999999+00:00"},
    };
    for (const Case& c : cases) {
        // Nanoseconds do not convert by themselves to a clock with a coarser unit, so the cast is
        // spelled out.
        const auto instant = base + std::chrono::duration_cast<std::chrono::system_clock::duration>(nanoseconds(c.nanos));
        EXPECT_EQ(rfc3339_utc(instant), c.text) << c.nanos << " ns";
    }
    EXPECT_EQ(rfc3339_utc(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
    // Near the ends of a 64-bit nanosecond count the year keeps four digits.
    // (At the very minimum, the start of its day does not fit the count.)
    EXPECT_EQ(rfc3339_utc(std::chrono::sys_time<nanoseconds>(nanoseconds::min() + 24h)),
              "1677-09-22T00:12:43.145224192+00:00");
    // The largest count is 9223372036854775807 ns, a little over 9223372036 seconds after 1970,
    // and its last nine digits must reappear as the fraction.
    EXPECT_EQ(rfc3339_utc(std::chrono::sys_time<nanoseconds>(nanoseconds::max())),
              "2262-04-11T23:47:16.854775807+00:00");
}

}  // namespace
}  // namespace quillon
