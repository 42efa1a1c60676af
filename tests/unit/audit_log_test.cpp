// Under ThreadSanitizer (tests/CMakeLists.txt): dispatches handing entries to the flush thread,
// which hands the answers back.
// tsan: AuditLogFiles.*
#include "engine/audit/log.hpp"
#include "engine/audit/verify.hpp"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audit/dispatch.hpp"
#include "engine/audit/log_writer.hpp"
#include "engine/audit/spine.hpp"
#include "support/digests.hpp"
#include "support/spine.hpp"
#include "text/sha256.hpp"
#include "support/scratch.hpp"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 2026-11-20 09:30:00 UTC. log_lines adds one second per entry, so its second line reads 09:30:01,
// a text the damage cases search for.
constexpr auto kInstant = std::chrono::sys_days{std::chrono::year{2026} / 11 / 20} + 9h + 30min;

// Opens the log as a start would and lets the writer go on return, so the caller can read the file
// or open it again. Warnings are dropped when no vector is given.
std::expected<void, Error> open_and_close(const std::string& file, std::vector<std::string>* warnings = nullptr) {
    auto writer = AuditLogWriter::open(file, [warnings](const std::string& w) {
        if (warnings) warnings->push_back(w);
    });
    if (!writer) return std::unexpected(writer.error());
    return {};
}

// A folder of its own per test, removed afterwards.
class AuditLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name keeps tests apart, while the suffix from scratch_path keeps runs apart.
        folder_ = testing_support::scratch_path(std::string("quillon-audit-") + test->name());
        // The suffix stays the same within one process, so a repeated test gets the same folder
        // and must not meet files left in it.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    [[nodiscard]] std::string path(const char* name) const { return (folder_ / name).string(); }

    // A log of these bytes is refused at the start and by verify with
    // "PATH:LINE: message", and the start leaves the file as it was.
    void expect_refused(const std::string& bytes, int line, const std::string& message) {
        const std::string file = path("damaged.jsonl");
        write(file, bytes);
        const std::string expected = file + ":" + std::to_string(line) + ": " + message;
        const auto opened = open_and_close(file);
        // A failed ASSERT leaves this helper but not the calling test, so the later cases of a
        // table still run.
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, expected);
        // Compared before verify runs, so that a change to the file could only come from the
        // refused open.
        EXPECT_EQ(read(file), bytes);
        const auto verified = verify_audit_log(file, {});
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().message, expected);
    }

    // Binary mode lets line feeds and zero bytes reach the file unchanged on every platform, which
    // the byte counts below depend on. The stream closes on return, before the log is opened.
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

// The lines of a log of `count` entries, as the writer writes them, the
// last one to `last_recipient` when given.
std::vector<std::string> log_lines(std::size_t count, const std::string& last_recipient = "+919876543210") {
    std::vector<std::string> lines;
    // Carries the state from line to line: audit_log_line moves it on to the entry just written,
    // and the next pass takes its chain_hash from there.
    AuditLogTail tail;
    // Taken in turn by i % 3, so the second line names CPPP/2026/IT/4412 and the third
    // GEM/2026/MED/1094; the tests search for both.
    const char* tenders[] = {"GEM/2026/B/89410", "CPPP/2026/IT/4412", "GEM/2026/MED/1094"};
    for (std::size_t i = 0; i < count; ++i) {
        // Hashes of short made-up texts, not of real alerts. The tests verify these logs with an
        // empty tender list, so the payloads count as unchecked and not as mismatches.
        const Sha256Digest payload = sha256("alert " + std::to_string(i));
        AuditEntry entry{payload, chain_hash_after(tail.chain_hash, payload, kWhatsAppChannel), kInstant + i * 1s,
                         AuditChannel::whatsapp_dispatch};
        std::string line =
            audit_log_line(tail, entry, tenders[i % 3], i + 1 == count ? last_recipient : "+919876543210");
        line.pop_back();  // the LF
        // Held without the line feed, so that a test can cut or change a line; joined puts the
        // line feeds back.
        lines.push_back(std::move(line));
    }
    return lines;
}

// An entry written by hand: members as raw JSON text, and what a forger
// adds inside the sealed part, after the entry_hash member, or after the "}".
struct ForgedEntry {
    std::string timestamp = R"("2026-11-20T09:30:00+00:00")";
    // Bare text, unlike the members around it: it goes into the chain hash as it stands, and
    // forged_lines puts the quotes around it.
    std::string channel = "WHATSAPP_DISPATCH";
    std::string tender_id = R"("GEM/2026/B/89410")";
    std::string recipient = R"("+919876543210")";
    std::string sealed_extra{};
    std::string after_entry_hash{};
    // Lands before the line feed that joined adds, so "\r" here makes the line end in CRLF.
    std::string after_line{};
};

// The lines of a forged log, both chains recomputed as whoever rewrites a
// log can: only the check of each line's form can refuse them.
std::vector<std::string> forged_lines(const std::vector<ForgedEntry>& entries) {
    std::vector<std::string> lines;
    // Both chains start from the same text, and both go on from the lowercase hex of the hash
    // before, not from its raw bytes.
    std::string chain = "QUILLON-ROOT";
    std::string sealing = "QUILLON-ROOT";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ForgedEntry& e = entries[i];
        const std::string payload = testing_support::sha256_hex("alert " + std::to_string(i));
        // chain_hash covers the previous chain hash, the payload hash and the channel. Timestamp,
        // tender and recipient are outside it, so a change to one of those shows in entry_hash
        // alone.
        chain = testing_support::sha256_hex(chain + payload + e.channel);
        // Has to match the writer's member order and spacing byte for byte, or even an entry with
        // default members would be refused. The object is left open here because entry_hash covers
        // the text up to the comma before its own member.
        const std::string sealed = "{\"seq\":" + std::to_string(i + 1) + ",\"timestamp\":" + e.timestamp +
                                   ",\"channel\":\"" + e.channel + "\",\"payload_hash\":\"" + payload +
                                   "\",\"chain_hash\":\"" + chain + "\",\"tender_id\":" + e.tender_id +
                                   ",\"recipient\":" + e.recipient + e.sealed_extra;
        sealing = testing_support::sha256_hex(sealing + sealed);
        // What is added here lies outside the hashed text, so both hashes still recompute and the
        // line can be refused by its form alone.
        lines.push_back(sealed + ",\"entry_hash\":\"" + sealing + "\"" + e.after_entry_hash + "}" + e.after_line);
    }
    return lines;
}

// Dispatches through a logged engine; each returns once its entry is on disk.
std::vector<DispatchResult> dispatch_some(SentinelEngine& engine, int count) {
    std::vector<DispatchResult> results;
    for (int i = 0; i < count; ++i) {
        auto result = dispatch_alert(engine, "GEM/2026/B/89410", "+91 " + std::to_string(i));
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A failed
        // dispatch adds no result, so the vector may be shorter than `count`.
        EXPECT_TRUE(result);
        if (result) results.push_back(*result);
    }
    return results;
}

// The last line gets its line feed too. A test that needs an unterminated line appends it to the
// joined text by hand.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    return text;
}

// Changes the first occurrence only. The text must be there: the EXPECT records a miss without
// stopping, and std::string::replace then throws for a position of npos.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
    const auto at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return line.replace(at, from.size(), to);
}

// The value of one member's text in a line, quotes included for strings.
std::string member_text(const std::string& line, const std::string& name) {
    // The 3 steps over the name's two quotes and the colon: for entry_hash that is 10 + 3 = 13
    // characters, which leaves `start` on the value's opening quote.
    const auto start = line.find("\"" + name + "\":") + name.size() + 3;
    auto end = start;
    if (line[start] == '"') {
        // Takes the next quote as the end, which holds for values without escaped quotes, such as
        // the hashes asked for here.
        end = line.find('"', start + 1) + 1;
    } else {
        end = line.find(',', start);
    }
    return line.substr(start, end - start);
}

TEST_F(AuditLogFiles, AWrittenLogChecksAndItsFormIsFixed) {
    const auto lines = log_lines(3);
    // Compared as text and not as parsed JSON, so a change of member order, spacing or timestamp
    // form fails here.
    EXPECT_EQ(lines[0].substr(0, lines[0].find("\"payload_hash\"")),
              R"({"seq":1,"timestamp":"2026-11-20T09:30:00+00:00","channel":"WHATSAPP_DISPATCH",)");
    EXPECT_NE(lines[2].find(R"(,"tender_id":"GEM/2026/MED/1094","recipient":"+919876543210","entry_hash":")"),
              std::string::npos);
    // entry_hash: the previous one's hex (the genesis value first) and the
    // line up to the comma before "entry_hash".
    const auto sealed = [](const std::string& line) { return line.substr(0, line.find(",\"entry_hash\"")); };
    EXPECT_EQ(member_text(lines[0], "entry_hash"), "\"" + testing_support::sha256_hex("QUILLON-ROOT" + sealed(lines[0])) + "\"");
    const std::string first = member_text(lines[0], "entry_hash");
    // member_text leaves the quotes on; substr(1, 64) takes the bare hex digits, which are what
    // the next hash starts with.
    EXPECT_EQ(member_text(lines[1], "entry_hash"),
              "\"" + testing_support::sha256_hex(first.substr(1, 64) + sealed(lines[1])) + "\"");

    const std::string file = path("log.jsonl");
    write(file, joined(lines));
    const auto verified = verify_audit_log(file, {});
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->scan.tail.entries, 3U);
    EXPECT_EQ(verified->scan.torn_bytes, 0U);
    // Without tenders there is no alert text to hash again, so all three entries count as
    // unchecked while their chains are still verified.
    EXPECT_EQ(verified->payloads_unchecked, 3U);
    EXPECT_EQ("\"" + to_hex(*verified->scan.tail.entry_hash) + "\"", member_text(lines[2], "entry_hash"));
}

TEST_F(AuditLogFiles, DamageIsFoundAtItsLineAndTheFileIsLeftAsItWas) {
    const auto good = log_lines(3);
    const std::string& second = good[1];
    // Steps 4 characters past the name, over its two quotes, the colon and the opening quote, then
    // 10 more to the eleventh digit. A 0 becomes 1 and anything else becomes 0, so the value stays
    // 64 lowercase hex digits: the line passes the check of its form and fails on the hash itself.
    const auto swapped_digit = [](std::string line, const std::string& member) {
        const auto at = line.find("\"" + member + "\":\"") + member.size() + 4 + 10;
        line[at] = line[at] == '0' ? '1' : '0';
        return line;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        // Counted from 1, as in the "PATH:LINE" that starts the message.
        int line;
        std::string message;
    };
    const std::string chain_broken = "chain_hash does not follow from the entry before";
    const std::string seal_broken = "entry_hash does not match the entry";
    // The messages also pin the order of the checks. A changed payload_hash spoils both hashes but
    // is told as a broken chain, so the chain is checked before the seal; a changed timestamp,
    // tender or recipient leaves the chain whole and is told by the seal. A changed channel would
    // break the chain as well, but is named for itself first. Where entries are swapped or
    // removed, the seq gives it away, and reading stops at that first bad line.
    const std::vector<Case> cases = {
        {"seq", {good[0], replaced(second, "\"seq\":2", "\"seq\":7"), good[2]}, 2, "seq is 7; expected 2"},
        {"timestamp", {good[0], replaced(second, "09:30:01", "09:30:02"), good[2]}, 2, seal_broken},
        {"channel", {good[0], replaced(second, "WHATSAPP_DISPATCH", "SMS_DISPATCH"), good[2]}, 2,
         "channel is not WHATSAPP_DISPATCH, the only one the log holds"},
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
        // Names the case in failures reported from inside expect_refused, whose own line numbers
        // are the same for the whole table.
        SCOPED_TRACE(c.what);
        expect_refused(joined(c.lines), c.line, c.message);
    }
}

// Lines that JSON readers take in odd ways are told as they always were:
// a byte-order mark before the object is passed over, a NUL byte ends the
// text, nesting has no limit, and a digest is read in lowercase only.
TEST_F(AuditLogFiles, ALineReadInOddWaysIsToldAsBefore) {
    const auto good = log_lines(2);
    const std::string& second = good[1];
    const std::string compact = "not in the log's compact form (white space or escapes where the writer puts none)";
    // nested(2) is "[[]]": well-formed JSON at any depth, so a refusal must come from the value's
    // type and not from its syntax.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Turns the 64 digits after the opening quote to capitals. The digest's value stays the same,
    // which leaves its spelling as the sole reason to refuse the line.
    const auto capitals = [](std::string line, const std::string& member) {
        const auto at = line.find("\"" + member + "\":\"") + member.size() + 4;
        for (std::size_t i = at; i < at + 64; ++i) line[i] = static_cast<char>(std::toupper(line[i]));
        return line;
    };
    struct Case {
        const char* what;
        std::string line;
        std::string message;
    };
    // The length 19 is given because a literal that starts with a NUL would otherwise make an
    // empty string. A byte-order mark in front and a NUL behind the object get past the parser and
    // are caught by the compact form; the NUL put in at offset 40 falls inside the timestamp's
    // text and ends the JSON too early.
    const std::vector<Case> cases = {
        {"a byte-order mark first", "\xEF\xBB\xBF" + second, compact},
        {"a NUL byte after the object", second + std::string("\0 and then anything", 19), compact},
        {"a NUL byte inside the object", second.substr(0, 40) + std::string(1, '\0') + second.substr(40), "not JSON"},
        {"a member nested deep", replaced(second, "\"+919876543210\"", nested(5000)), "recipient is not a string"},
        {"an array nested deep", nested(5000), "not a JSON object"},
        {"deep and unclosed", "{\"seq\":" + std::string(5000, '['), "not JSON"},
        {"a digest in capitals", capitals(second, "chain_hash"), "chain_hash is not 64 lowercase hexadecimal digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(joined({good[0], c.line}), 2, c.message);
    }
}

// What a forger can write with every hash recomputed, refused by its form
// alone; the same entry in the writer's form (the control) is taken.
TEST_F(AuditLogFiles, AForgedLineIsRefusedByItsFormThoughItsHashesRecompute) {
    const std::string rfc3339 =
        "timestamp is not RFC 3339 as the log writes it (YYYY-MM-DDTHH:MM:SS, a fraction of 3, 6 or 9 digits unless "
        "it is zero, +00:00)";
    const std::string compact = "not in the log's compact form (white space or escapes where the writer puts none)";
    const std::string order = "; expected seq, timestamp, channel, payload_hash, chain_hash, tender_id, recipient, "
                              "entry_hash in this order";
    struct Case {
        const char* what;
        ForgedEntry forged;
        std::string message;  // empty: taken
    };
    // Every entry differs from the control in one member or one addition, so the message can only
    // be about that. The control must be taken, or the refusals might come from a mistake in
    // forged_lines. Two pairs mark the edges: .100 is taken but .000 is not, because a zero
    // fraction is left out entirely; and 29 February is taken for 2028, a leap year, but not for
    // 2026.
    const std::vector<Case> cases = {
        {"control", {}, ""},
        {"fraction of 3 digits ending in 0", {.timestamp = R"("2026-11-20T09:30:00.100+00:00")"}, ""},
        {"29 February of a leap year", {.timestamp = R"("2028-02-29T23:59:59.000000001+00:00")"}, ""},
        {"space for T", {.timestamp = R"("2026-11-20 09:30:00+00:00")"}, rfc3339},
        {"lower-case t", {.timestamp = R"("2026-11-20t09:30:00+00:00")"}, rfc3339},
        {"Z for +00:00", {.timestamp = R"("2026-11-20T09:30:00Z")"}, rfc3339},
        {"no offset", {.timestamp = R"("2026-11-20T09:30:00")"}, rfc3339},
        {"another offset", {.timestamp = R"("2026-11-20T15:00:00+05:30")"}, rfc3339},
        {"fraction of 1 digit", {.timestamp = R"("2026-11-20T09:30:00.5+00:00")"}, rfc3339},
        {"fraction of 4 digits", {.timestamp = R"("2026-11-20T09:30:00.1234+00:00")"}, rfc3339},
        {"zero fraction written", {.timestamp = R"("2026-11-20T09:30:00.000+00:00")"}, rfc3339},
        {"month 13", {.timestamp = R"("2026-13-20T09:30:00+00:00")"}, rfc3339},
        {"29 February of a common year", {.timestamp = R"("2026-02-29T09:30:00+00:00")"}, rfc3339},
        {"hour 24", {.timestamp = R"("2026-11-20T24:00:00+00:00")"}, rfc3339},
        {"leap second", {.timestamp = R"("2026-12-31T23:59:60+00:00")"}, rfc3339},
        {"year 0", {.timestamp = R"("0000-01-01T00:00:00+00:00")"}, rfc3339},
        {"empty", {.timestamp = R"("")"}, rfc3339},
        {"another channel", {.channel = "SMS_DISPATCH"},
         "channel is not WHATSAPP_DISPATCH, the only one the log holds"},
        {"an escape the writer does not write", {.tender_id = R"("GEM\/2026\/B\/89410")"}, compact},
        {"an upper-case \\u escape", {.recipient = R"("+91\u001F")"}, compact},
        {"a member after entry_hash", {.after_entry_hash = R"(,"recipient":"+15550100")"},
         "members are seq, timestamp, channel, payload_hash, chain_hash, tender_id, recipient, entry_hash, "
         "recipient" + order},
        {"a member repeated in the sealed part", {.sealed_extra = R"(,"tender_id":"CPPP/2026/IT/4412")"},
         "members are seq, timestamp, channel, payload_hash, chain_hash, tender_id, recipient, tender_id, "
         "entry_hash" + order},
        {"CRLF", {.after_line = "\r"}, compact},
        {"a trailing space", {.after_line = " "}, compact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = joined(forged_lines({ForgedEntry{}, c.forged, ForgedEntry{}}));
        if (c.message.empty()) {
            const std::string file = path("forged.jsonl");
            write(file, bytes);
            const auto verified = verify_audit_log(file, {});
            ASSERT_TRUE(verified) << verified.error().message;
            EXPECT_EQ(verified->scan.tail.entries, 3U);
        } else {
            expect_refused(bytes, 2, c.message);
        }
    }
}

TEST_F(AuditLogFiles, EveryTimestampTheWriterWritesIsTaken) {
    using std::chrono::nanoseconds;
    // Covers each length of fraction the log writes: none for kInstant, .120 with 3 digits,
    // .123456 with 6, and .000000001 with 9. The clock's epoch has no fraction either.
    const std::chrono::system_clock::time_point instants[] = {
        kInstant,
        kInstant + nanoseconds(120'000'000),
        kInstant + nanoseconds(123'456'000),
        kInstant + nanoseconds(1),
        std::chrono::sys_days{std::chrono::year{2028} / 2 / 29} + 23h + 59min + 59s + nanoseconds(999'999'999),
        std::chrono::system_clock::time_point{},
        // Near either end of what the clock's nanoseconds reach.
        std::chrono::sys_days{std::chrono::year{1678} / 1 / 1},
        std::chrono::sys_days{std::chrono::year{2262} / 4 / 11},
    };
    std::vector<std::string> lines;
    AuditLogTail tail;
    for (const auto& instant : instants) {
        // The same payload throughout, so the lines differ by their instants and what follows from
        // them. The instants go back as well as forward, from 2028 to 1970 and then to 1678: an
        // entry need not be later than the one before it.
        const Sha256Digest payload = sha256("alert");
        const AuditEntry entry{payload, chain_hash_after(tail.chain_hash, payload, kWhatsAppChannel), instant,
                               AuditChannel::whatsapp_dispatch};
        lines.push_back(audit_log_line(tail, entry, "GEM/2026/B/89410", "+91"));
        lines.back().pop_back();
    }
    const std::string file = path("times.jsonl");
    write(file, joined(lines));
    const auto verified = verify_audit_log(file, {});
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->scan.tail.entries, std::size(instants));
}

// The last line ends with a recipient that has escapes and text beyond
// ASCII, so that cuts fall inside each.
TEST_F(AuditLogFiles, ATornLastLineIsCutAtEveryLength) {
    // The recipient holds a quote, a backslash, a control byte and one character of three UTF-8
    // bytes, so some cuts leave half an escape or part of a character.
    const auto lines = log_lines(3, "a\"b\\c\x01\xe2\x82\xb9");
    const std::string whole = joined({lines[0], lines[1]});
    const std::string file = path("torn.jsonl");
    // Every cut of the last line short of its end, and each of them (and
    // the whole line too) followed by the zero bytes a power cut can leave
    // in place of the rest of a write.
    for (std::size_t cut = 0; cut <= lines[2].size(); ++cut) {
        for (const std::string& zeros : {std::string(), std::string(3, '\0')}) {
            const std::string tail = lines[2].substr(0, cut) + zeros;
            // Two tails are not torn and are passed over: an empty one leaves a file that ends
            // with its second line, and the whole line without zero bytes lacks nothing but its
            // line feed, which has a test of its own below.
            if (tail.empty() || tail == lines[2]) continue;
            SCOPED_TRACE(testing::Message() << "cut " << cut << ", zero bytes " << zeros.size());
            // Written again on every pass, because the open further down cuts the tail off the
            // file.
            write(file, whole + tail);
            // Verify comes first, while the torn bytes are still there to be counted; it reports
            // them without failing.
            const auto verified = verify_audit_log(file, {});
            ASSERT_TRUE(verified) << verified.error().message;
            // The whole tail counts, zero bytes included. When all of the third line is there with
            // 3 zero bytes after it, its size plus 3 is torn and the entry is not kept.
            EXPECT_EQ(verified->scan.torn_bytes, tail.size());
            EXPECT_EQ(verified->scan.tail.entries, 2U);
            EXPECT_FALSE(verified->scan.missing_line_feed);
            std::vector<std::string> warnings;
            ASSERT_TRUE(open_and_close(file, &warnings));
            ASSERT_EQ(warnings.size(), 1U);
            // The count picks the singular: a tail of one byte reads "1 byte", a longer one "2
            // bytes" and so on.
            EXPECT_EQ(warnings[0], "Warning: " + file +
                                       ": the last line has no line feed (a write cut short); removed its " +
                                       std::to_string(tail.size()) + (tail.size() == 1 ? " byte" : " bytes"));
            EXPECT_EQ(read(file), whole);
        }
    }
}

TEST_F(AuditLogFiles, AWholeLastEntryWithoutItsLineFeedIsKeptAndItsLineFeedWrittenBack) {
    const auto lines = log_lines(3);
    const std::string file = path("no-lf.jsonl");
    write(file, joined({lines[0], lines[1]}) + lines[2]);
    const auto verified = verify_audit_log(file, {});
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_TRUE(verified->scan.missing_line_feed);
    EXPECT_EQ(verified->scan.tail.entries, 3U);
    EXPECT_EQ(verified->scan.torn_bytes, 0U);
    // Counts what is in the file, so it is one less than the three joined lines: the missing line
    // feed is not there to be counted.
    EXPECT_EQ(verified->scan.whole_bytes, joined(lines).size() - 1);
    EXPECT_EQ(verified->payloads_unchecked, 3U) << "the last entry is checked as the others";

    // Declared outside the block because the writer's callback refers to it, and the writer lives
    // until the engine goes at the end of the block.
    std::vector<std::string> warnings;
    {
        auto engine = make_engine(seed_catalogue(), [] { return kInstant; });
        auto writer = AuditLogWriter::open(file, [&warnings](const std::string& w) { warnings.push_back(w); });
        ASSERT_TRUE(writer) << writer.error().message;
        // Read between the open and the first dispatch. Without the line feed the next entry would
        // run on in the same line as the third.
        EXPECT_EQ(read(file), joined(lines)) << "the line feed is back before anything is appended";
        (*writer)->attach(engine->audit_spine);
        // The engine owns the writer from here on, so both are gone when the block ends and the
        // file is looked at again.
        engine->audit_log = std::move(*writer);
        (void)dispatch_some(*engine, 1);
    }
    // One message and no more, and a "Note" where the removal of a torn line is a "Warning": here
    // nothing was lost.
    EXPECT_EQ(warnings, std::vector<std::string>{"Note: " + file +
                                                 ": the last entry checks but has no line feed after it; wrote it"});
    const auto grown = verify_audit_log(file, {});
    ASSERT_TRUE(grown) << grown.error().message;
    EXPECT_EQ(grown->scan.tail.entries, 4U);
    EXPECT_FALSE(grown->scan.missing_line_feed);
    // The fourth entry was appended behind the three lines, whose bytes are still the same.
    EXPECT_TRUE(read(file).starts_with(joined(lines)));
}

// A last line without its LF that no write of the next entry could have
// left is damage like any other line.
TEST_F(AuditLogFiles, AnUnterminatedLastLineThatNoWriteLeavesIsDamage) {
    const auto lines = log_lines(3);
    const std::string before = joined({lines[0], lines[1]});
    const std::string& third = lines[2];
    // The offset of the member's opening quote, so that substr(0, at(name)) ends just before that
    // member.
    const auto at = [&third](const std::string& member) { return third.find("\"" + member + "\":"); };
    // The third line up to its tender_id, cut where a write could have stopped, but with a digit
    // of chain_hash changed. The member's name, quotes and colon take 14 characters, so offset 20
    // is the seventh digit. Nothing else in this start differs from what the writer would have
    // written.
    std::string other_chain = third.substr(0, at("tender_id"));
    other_chain[at("chain_hash") + 20] = other_chain[at("chain_hash") + 20] == '0' ? '1' : '0';
    // The message gives both reasons: what is wrong with the line read as an entry, and that it
    // cannot be a cut write of entry 3, which would have been removed with a warning.
    const std::string not_next = "; the line has no line feed, and is not the start of entry 3 either";
    struct Case {
        const char* what;
        std::string tail;
        std::string message;
    };
    // A cut start is held against what entry 3 must begin with: its seq, its compact form, its
    // timestamp's form, its channel and the chain_hash that follows from entry 2. In these lines
    // offset 7 is the digit of seq, and the channel's value starts 11 characters into its member,
    // so the replacements change exactly "3" to "4" and "WHA" to "SMS". Tails that are complete
    // JSON get the message of the check they fail, such as seq or entry_hash; the cut ones are
    // "not JSON".
    const std::vector<Case> cases = {
        {"text", "hello, I am not an entry", "not JSON" + not_next},
        {"zero bytes, then text", std::string(2, '\0') + "hello", "not JSON" + not_next},
        {"the entry before, again", lines[1], "seq is 2; expected 3" + not_next},
        {"a whole entry changed", replaced(third, "+919876543210", "+919876543211"),
         "entry_hash does not match the entry" + not_next},
        {"the start of another seq", third.substr(0, at("timestamp")).replace(7, 1, "4"), "not JSON" + not_next},
        {"white space", replaced(third.substr(0, 40), "\"seq\":", "\"seq\": "), "not JSON" + not_next},
        {"a timestamp in another form", replaced(third.substr(0, at("channel")), "+00:00", "Z"),
         "not JSON" + not_next},
        {"another channel's start", third.substr(0, at("channel") + 14).replace(at("channel") + 11, 3, "SMS"),
         "not JSON" + not_next},
        {"a chain_hash that does not follow", other_chain, "not JSON" + not_next},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(before + c.tail, 3, c.message);
    }
}

TEST_F(AuditLogFiles, OneWriterAtATime) {
    const std::string file = path("busy.jsonl");
    auto first = AuditLogWriter::open(file, {});
    ASSERT_TRUE(first) << first.error().message;
    // Tried while `first` is still alive and holds the file. Both opens come from this one
    // process, so the refusal must not depend on the holder being a different one.
    const auto second = AuditLogWriter::open(file, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, file + " is in use by another process");
    // A reader takes no lock.
    EXPECT_TRUE(verify_audit_log(file, {}));
}

TEST_F(AuditLogFiles, APathThatCannotBeALogGivesTheSystemsReason) {
    const auto missing_folder = AuditLogWriter::open(path("no/such/log"), {});
    ASSERT_FALSE(missing_folder);
    // Only the path and the colon are compared, as the rest is the system's own wording and
    // differs between platforms.
    EXPECT_TRUE(missing_folder.error().message.starts_with(path("no/such/log") + ": ")) << missing_folder.error().message;
    // The failed open must not have made the folders on the way to the file.
    EXPECT_FALSE(fs::exists(path("no")));
    // A path that exists but is a folder has to be refused too.
    const auto folder = AuditLogWriter::open(folder_.string(), {});
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message.starts_with(folder_.string() + ": ")) << folder.error().message;
}

TEST_F(AuditLogFiles, ARestartContinuesBothChainsAndTheNumbering) {
    const std::string file = path("continued.jsonl");
    std::vector<DispatchResult> results;
    for (int run = 0; run < 3; ++run) {
        // A new engine on every pass, as after a restart: what links the runs is the file alone,
        // from which the writer takes up the chains and the numbering.
        auto engine = make_engine(seed_catalogue(), [] { return kInstant; });
        auto writer = AuditLogWriter::open(file, {});
        ASSERT_TRUE(writer) << writer.error().message;
        (*writer)->attach(engine->audit_spine);
        engine->audit_log = std::move(*writer);
        for (auto& result : dispatch_some(*engine, 2)) results.push_back(std::move(result));
        // 2, 4 and then 6: the entries that earlier runs left in the file are counted as well, not
        // just those of this writer.
        EXPECT_EQ(testing_support::AuditLogWriterProbe::entries_on_disk(*engine->audit_log), 2U * static_cast<unsigned>(run + 1));
    }
    // The catalogue is passed this time, so the hash of each alert's text is checked against it:
    // all 6 payloads are checked.
    const auto verified = verify_audit_log(file, list_tenders(*make_engine()->tenders));
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->scan.tail.entries, 6U);
    EXPECT_EQ(verified->payloads_checked, 6U);
    // The chain runs on across runs as one spine would: the same hashes as
    // six dispatches into one engine without a log.
    auto unlogged = make_engine(seed_catalogue(), [] { return kInstant; });
    // The recipients differ, "+91 0" to "+91 5" here against "+91 0" and "+91 1" in each run
    // above. The hashes must agree all the same, because the recipient enters entry_hash and not
    // chain_hash.
    const auto expected = dispatch_some(*unlogged, 6);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].merkle_audit_hash, expected[i].merkle_audit_hash) << i;
    }
    EXPECT_EQ(to_hex(*verified->scan.tail.chain_hash), expected.back().merkle_audit_hash);
}

// A tender whose text changed since its alert (its closing date moved) is
// not damage: verify lists the entries and goes on checking the chains.
TEST_F(AuditLogFiles, VerifyListsAlertTextsThatDifferFromTheCatalogueAndChecksOn) {
    const std::string file = path("payload.jsonl");
    // A copy of the catalogue's tenders, so the change below reaches verify but not the engine
    // that sends the alerts.
    std::vector<Tender> tenders = list_tenders(*make_engine()->tenders);
    {
        auto engine = make_engine();
        auto writer = AuditLogWriter::open(file, {});
        ASSERT_TRUE(writer);
        (*writer)->attach(engine->audit_spine);
        engine->audit_log = std::move(*writer);
        // Takes two tenders in turn, so entries 1 and 3 are for the first and entries 2 and 4 for
        // the second.
        for (const auto& tender : {tenders[0], tenders[1], tenders[0], tenders[1]}) {
            ASSERT_TRUE(dispatch_alert(*engine, tender.tender_id, "+91"));
        }
    }
    // Changed after the dispatches: the log keeps the hash of the old alert text, while verify
    // makes the text anew from this date.
    tenders[0].bid_end_date = "2027-01-31";
    const auto verified = verify_audit_log(file, tenders);
    ASSERT_TRUE(verified) << verified.error().message;
    // Listed by seq, both entries of the changed tender. The two others match and make up
    // payloads_checked.
    EXPECT_EQ(verified->payload_mismatches, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(verified->payloads_checked, 2U);
    EXPECT_EQ(verified->scan.tail.entries, 4U);

    // Damage after a mismatch is still found, at its own line.
    std::string bytes = read(file);
    // rfind picks the recipient of the fourth entry, as all four have the same one. The text is 17
    // characters long, and so is its replacement.
    const auto fourth = bytes.rfind("\"recipient\":\"+91\"");
    bytes.replace(fourth, 17, "\"recipient\":\"+92\"");
    write(file, bytes);
    const auto damaged = verify_audit_log(file, tenders);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message, file + ":4: entry_hash does not match the entry");
}

}  // namespace
}  // namespace quillon
