#include "audit_log.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audit_log_writer.hpp"
#include "audit_spine.hpp"
#include "dispatch.hpp"
#include "sha256.hpp"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kInstant = std::chrono::sys_days{std::chrono::year{2026} / 11 / 20} + 9h + 30min;

// A folder of its own per test, removed afterwards.
class AuditLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / (std::string("quillon-audit-") + test->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    [[nodiscard]] std::string path(const char* name) const { return (folder_ / name).string(); }

    static void write(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

// The lines of a log of `count` entries, as the writer writes them.
std::vector<std::string> log_lines(std::size_t count) {
    std::vector<std::string> lines;
    AuditLogTail tail;
    const char* tenders[] = {"GEM/2026/B/89410", "CPPP/2026/IT/4412", "GEM/2026/MED/1094"};
    for (std::size_t i = 0; i < count; ++i) {
        const Sha256Digest payload = sha256("alert " + std::to_string(i));
        AuditEntry entry{payload, chain_hash_after(tail.chain_hash, payload, kWhatsAppChannel), kInstant + i * 1s,
                         AuditChannel::whatsapp_dispatch};
        std::string line = audit_log_line(tail, entry, tenders[i % 3], "+919876543210");
        line.pop_back();  // the LF
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    return text;
}

std::string replaced(std::string line, const std::string& from, const std::string& to) {
    const auto at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return line.replace(at, from.size(), to);
}

// The value of one member's text in a line, quotes included for strings.
std::string member_text(const std::string& line, const std::string& name) {
    const auto start = line.find("\"" + name + "\":") + name.size() + 3;
    auto end = start;
    if (line[start] == '"') {
        end = line.find('"', start + 1) + 1;
    } else {
        end = line.find(',', start);
    }
    return line.substr(start, end - start);
}

std::expected<void, Error> open_and_close(const std::string& file, std::vector<std::string>* warnings = nullptr) {
    auto writer = AuditLogWriter::open(file, [warnings](const std::string& w) {
        if (warnings) warnings->push_back(w);
    });
    if (!writer) return std::unexpected(writer.error());
    return {};
}

TEST_F(AuditLogFiles, AWrittenLogChecksAndItsFormIsFixed) {
    const auto lines = log_lines(3);
    EXPECT_EQ(lines[0].substr(0, lines[0].find("\"payload_hash\"")),
              R"({"seq":1,"timestamp":"2026-11-20T09:30:00+00:00","channel":"WHATSAPP_DISPATCH",)");
    EXPECT_NE(lines[2].find(R"(,"tender_id":"GEM/2026/MED/1094","recipient":"+919876543210","entry_hash":")"),
              std::string::npos);
    // entry_hash: the previous one's hex (the genesis value first) and the
    // line up to the comma before "entry_hash".
    const auto sealed = [](const std::string& line) { return line.substr(0, line.find(",\"entry_hash\"")); };
    EXPECT_EQ(member_text(lines[0], "entry_hash"), "\"" + sha256_hex("QUILLON-ROOT" + sealed(lines[0])) + "\"");
    const std::string first = member_text(lines[0], "entry_hash");
    EXPECT_EQ(member_text(lines[1], "entry_hash"),
              "\"" + sha256_hex(first.substr(1, 64) + sealed(lines[1])) + "\"");

    const std::string file = path("log.jsonl");
    write(file, joined(lines));
    const auto verified = verify_audit_log(file, {});
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->scan.tail.entries, 3U);
    EXPECT_EQ(verified->scan.torn_bytes, 0U);
    EXPECT_EQ(verified->payloads_unchecked, 3U);
    EXPECT_EQ("\"" + to_hex(*verified->scan.tail.entry_hash) + "\"", member_text(lines[2], "entry_hash"));
}

TEST_F(AuditLogFiles, DamageIsFoundAtItsLineAndTheFileIsLeftAsItWas) {
    const auto good = log_lines(3);
    const std::string& second = good[1];
    const auto swapped_digit = [](std::string line, const std::string& member) {
        const auto at = line.find("\"" + member + "\":\"") + member.size() + 4 + 10;
        line[at] = line[at] == '0' ? '1' : '0';
        return line;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int line;
        std::string message;
    };
    const std::string chain_broken = "chain_hash does not follow from the entry before";
    const std::string seal_broken = "entry_hash does not match the entry";
    const std::vector<Case> cases = {
        {"seq", {good[0], replaced(second, "\"seq\":2", "\"seq\":7"), good[2]}, 2, "seq is 7; expected 2"},
        {"timestamp", {good[0], replaced(second, "09:30:01", "09:30:02"), good[2]}, 2, seal_broken},
        {"channel", {good[0], replaced(second, "WHATSAPP_DISPATCH", "SMS_DISPATCH"), good[2]}, 2, chain_broken},
        {"payload_hash", {good[0], swapped_digit(second, "payload_hash"), good[2]}, 2, chain_broken},
        {"chain_hash", {good[0], swapped_digit(second, "chain_hash"), good[2]}, 2, chain_broken},
        {"tender_id", {good[0], replaced(second, "CPPP/2026/IT/4412", "CPPP/2026/IT/4413"), good[2]}, 2, seal_broken},
        {"recipient", {good[0], replaced(second, "+919876543210", "+919876543211"), good[2]}, 2, seal_broken},
        {"entry_hash", {good[0], swapped_digit(second, "entry_hash"), good[2]}, 2, seal_broken},
        {"first chain", {swapped_digit(good[0], "chain_hash"), second}, 1,
         "chain_hash does not follow from the genesis value"},
        {"entry removed", {good[0], good[2]}, 2, "seq is 3; expected 2"},
        {"entries swapped", {good[0], good[2], second}, 2, "seq is 3; expected 2"},
        {"blank line", {good[0], "", second}, 2, "blank line"},
        {"not JSON", {good[0], "{\"seq\":2,", second}, 2, "not JSON"},
        {"not an object", {good[0], "[2]", second}, 2, "not a JSON object"},
        {"member missing", {good[0], replaced(second, ",\"recipient\":\"+919876543210\"", ""), good[2]}, 2,
         "members are seq, timestamp, channel, payload_hash, chain_hash, tender_id, entry_hash; expected seq, "
         "timestamp, channel, payload_hash, chain_hash, tender_id, recipient, entry_hash in this order"},
        {"seq a text", {good[0], replaced(second, "\"seq\":2", "\"seq\":\"2\""), good[2]}, 2,
         "seq is not a positive integer"},
        {"upper-case hex", {good[0], replaced(second, "\"payload_hash\":\"", "\"payload_hash\":\"A"), good[2]}, 2,
         "payload_hash is not 64 lowercase hexadecimal digits"},
        {"white space", {good[0], replaced(second, "\"seq\":2", "\"seq\": 2"), good[2]}, 2,
         "not in the log's compact form (white space or escapes where the writer puts none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("damaged.jsonl");
        const std::string bytes = joined(c.lines);
        write(file, bytes);
        const std::string expected = file + ":" + std::to_string(c.line) + ": " + c.message;
        const auto opened = open_and_close(file);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, expected);
        EXPECT_EQ(read(file), bytes);
        const auto verified = verify_audit_log(file, {});
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().message, expected);
    }
}

TEST_F(AuditLogFiles, ATornLastLineIsCutAtEveryLength) {
    const auto lines = log_lines(3);
    const std::string whole = joined({lines[0], lines[1]});
    const std::string file = path("torn.jsonl");
    // Every cut of the last line short of its LF, the whole line included.
    for (std::size_t cut = 1; cut <= lines[2].size(); ++cut) {
        write(file, whole + lines[2].substr(0, cut));
        const auto verified = verify_audit_log(file, {});
        ASSERT_TRUE(verified) << cut;
        EXPECT_EQ(verified->scan.torn_bytes, cut);
        EXPECT_EQ(verified->scan.tail.entries, 2U);
        std::vector<std::string> warnings;
        ASSERT_TRUE(open_and_close(file, &warnings)) << cut;
        ASSERT_EQ(warnings.size(), 1U);
        EXPECT_EQ(warnings[0], "Warning: " + file + ": the last line has no line feed (a write cut short); removed its " +
                                   std::to_string(cut) + (cut == 1 ? " byte" : " bytes"));
        EXPECT_EQ(read(file), whole);
    }
}

TEST_F(AuditLogFiles, OneWriterAtATime) {
    const std::string file = path("busy.jsonl");
    auto first = AuditLogWriter::open(file, {});
    ASSERT_TRUE(first) << first.error().message;
    const auto second = AuditLogWriter::open(file, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, file + " is in use by another process");
    // A reader takes no lock.
    EXPECT_TRUE(verify_audit_log(file, {}));
}

TEST_F(AuditLogFiles, APathThatCannotBeALogGivesTheSystemsReason) {
    const auto missing_folder = AuditLogWriter::open(path("no/such/log"), {});
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().message.starts_with(path("no/such/log") + ": ")) << missing_folder.error().message;
    EXPECT_FALSE(fs::exists(path("no")));
    const auto folder = AuditLogWriter::open(folder_.string(), {});
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message.starts_with(folder_.string() + ": ")) << folder.error().message;
}

// Dispatches through a logged engine; each returns once its entry is on disk.
std::vector<DispatchResult> dispatch_some(SentinelEngine& engine, int count) {
    std::vector<DispatchResult> results;
    for (int i = 0; i < count; ++i) {
        auto result = dispatch_alert(engine, "GEM/2026/B/89410", "+91 " + std::to_string(i));
        EXPECT_TRUE(result);
        if (result) results.push_back(*result);
    }
    return results;
}

TEST_F(AuditLogFiles, ARestartContinuesBothChainsAndTheNumbering) {
    const std::string file = path("continued.jsonl");
    std::vector<DispatchResult> results;
    for (int run = 0; run < 3; ++run) {
        auto engine = make_engine(seed_catalogue(), [] { return kInstant; });
        auto writer = AuditLogWriter::open(file, {});
        ASSERT_TRUE(writer) << writer.error().message;
        (*writer)->attach(engine->audit_spine);
        engine->audit_log = std::move(*writer);
        for (auto& result : dispatch_some(*engine, 2)) results.push_back(std::move(result));
        EXPECT_EQ(engine->audit_log->entries_on_disk(), 2U * static_cast<unsigned>(run + 1));
    }
    const auto verified = verify_audit_log(file, list_tenders(*make_engine()->tenders));
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->scan.tail.entries, 6U);
    EXPECT_EQ(verified->payloads_checked, 6U);
    // The chain runs on across runs as one spine would: the same hashes as
    // six dispatches into one engine without a log.
    auto unlogged = make_engine(seed_catalogue(), [] { return kInstant; });
    const auto expected = dispatch_some(*unlogged, 6);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].merkle_audit_hash, expected[i].merkle_audit_hash) << i;
    }
    EXPECT_EQ(to_hex(*verified->scan.tail.chain_hash), expected.back().merkle_audit_hash);
}

TEST_F(AuditLogFiles, AChangedPayloadIsFoundByVerify) {
    const std::string file = path("payload.jsonl");
    {
        auto engine = make_engine();
        auto writer = AuditLogWriter::open(file, {});
        ASSERT_TRUE(writer);
        engine->audit_log = std::move(*writer);
        (void)dispatch_some(*engine, 1);
    }
    // A different catalogue's alert text for the same tender id.
    std::vector<Tender> tenders = list_tenders(*make_engine()->tenders);
    tenders[0].ministry_dept = "Ministry of Another Name";
    const auto verified = verify_audit_log(file, tenders);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message,
              file + ":1: payload_hash is not the SHA-256 of the alert text of tender GEM/2026/B/89410");
}

}  // namespace
}  // namespace quillon
