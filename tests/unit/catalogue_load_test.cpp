// What the load does for every format alike: files saved as UTF-16, a
// record that never ends, ids that differ only by white space, the merge of
// the releases of one process, and the warnings of what was read without.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_fixtures.hpp"
#include "engine/catalogue/builder.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/catalogue/record_buffer.hpp"
#include "engine/catalogue/utf16_file.hpp"
#include "text/hex.hpp"

namespace quillon {
namespace {

using namespace catalogue_fixtures;

std::vector<std::string> faults_of(const std::expected<LoadedRecords, std::vector<Error>>& loaded) {
    std::vector<std::string> faults;
    if (!loaded) {
        for (const Error& fault : loaded.error()) faults.push_back(fault.message);
    }
    return faults;
}

std::string utf16(std::string_view utf8, bool little_endian) {
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = byte;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            code = byte & 0x07U;
            length = 4;
        } else if (byte >= 0xE0) {
            code = byte & 0x0FU;
            length = 3;
        } else if (byte >= 0xC0) {
            code = byte & 0x1FU;
            length = 2;
        }
        for (std::size_t k = 1; k < length; ++k) code = code << 6U | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
        i += length;
        if (code >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10U)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FFU)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : units) {
        const auto low = static_cast<char>(unit & 0xFFU);
        const auto high = static_cast<char>(unit >> 8U);
        out.push_back(little_endian ? low : high);
        out.push_back(little_endian ? high : low);
    }
    return out;
}

// A file saved as UTF-16 in either byte order reads as its UTF-8 does, a
// character beyond the first plane and a line count included, however it is cut.
TEST(CatalogueLoad, AFileInUtf16ReadsAsItsUtf8) {
    const std::string csv = kTenderHeader + with(kTenderRow, "Solar Pumps", "सौर \U0001F31E pumps") +
                            with(with(kTenderRow, "T-1", "T-2"), "Jaipur", "\"Jai\npur\"");
    const auto plain = read_catalogue_bytes({{"a.csv", csv}});
    ASSERT_TRUE(plain.has_value());
    for (const bool little_endian : {true, false}) {
        for (const std::size_t piece : {1, 2, 3, 5, 4096}) {
            const auto read = read_catalogue_bytes({{"a.csv", utf16(csv, little_endian)}}, piece);
            ASSERT_TRUE(read.has_value()) << faults_of(read).front();
            ASSERT_EQ(read->tenders.size(), 2U);
            EXPECT_EQ(read->tenders[0].title, "सौर \U0001F31E pumps");
            EXPECT_EQ(read->tenders[1].location, "Jai\npur");
        }
    }
    // The line of a fault counts the decoded lines.
    const auto faulty = read_catalogue_bytes({{"a.csv", utf16(csv + "T-3,x\n", true)}}, 7);
    EXPECT_EQ(faults_of(faulty), std::vector<std::string>{"a.csv:5: the row has 2 fields; the header has 10"});
}

TEST(CatalogueLoad, TextThatIsNotUtf16IsAFaultOfTheFile) {
    const std::string header = utf16(kTenderHeader, true);
    const struct {
        std::string bytes;
        std::string fault;
    } cases[] = {
        {header + "A", "a.csv: not valid UTF-16: the file ends inside a character"},
        {header + std::string("\x00\xD8", 2), "a.csv: not valid UTF-16: a high surrogate that no low one follows"},
        {header + std::string("\x00\xD8\x41\x00", 4), "a.csv: not valid UTF-16: a high surrogate that no low one follows"},
        {header + std::string("\x00\xDC", 2), "a.csv: not valid UTF-16: a low surrogate that no high one comes before"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {1, 4096}) {
            EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.csv", c.bytes}}, piece)), std::vector<std::string>{c.fault})
                << piece;
        }
    }
    // The lines before the fault are read as lines, however the file is cut:
    // here a line that is not JSON, then a lone byte or a lone surrogate.
    const std::string lines = utf16("[]\n" + kTender + "\n", true);
    const std::vector<std::string> ends_inside = {"a.jsonl:1: not a JSON object",
                                                  "a.jsonl: not valid UTF-16: the file ends inside a character"};
    const std::vector<std::string> lone_low = {"a.jsonl:1: not a JSON object",
                                               "a.jsonl: not valid UTF-16: a low surrogate that no high one comes before"};
    // A fault that stops the file stops it before the text's own, cut or whole.
    const std::string no_layout = utf16("name,price\nPipes,5\n", true) + "x";
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) {
        EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.jsonl", lines + "x"}}, piece)), ends_inside) << piece;
        const auto stopped = faults_of(read_catalogue_bytes({{"a.csv", no_layout}}, piece));
        ASSERT_EQ(stopped.size(), 1U) << piece;
        EXPECT_TRUE(stopped[0].starts_with("a.csv:1: the header names none of")) << stopped[0];
        EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.jsonl", lines + std::string("\x00\xDC\x41\x00", 4) + lines}}, piece)),
                  lone_low)
            << piece;
    }
}

// A record that does not end within the longest a record may be stops the
// file there, in either format and however the bytes come; one just within
// it is read on.
TEST(CatalogueLoad, ARecordPastTheLongestStopsTheFileAtOnce) {
    const std::string endless(RecordBuffer::kMaxRecordBytes + 1, '\0');
    const std::string fault = "more than 16 MiB without the end of a record (a line or row this long is not a catalogue's)";
    for (const std::size_t piece : {std::size_t{1} << 20, RecordBuffer::kMaxRecordBytes + 2}) {
        EXPECT_EQ(faults_of(read_catalogue_bytes({{"zero.csv", endless}}, piece)),
                  std::vector<std::string>{"zero.csv:1: " + fault});
        EXPECT_EQ(faults_of(read_catalogue_bytes({{"zero.jsonl", kTender + "\n" + endless}}, piece)),
                  std::vector<std::string>{"zero.jsonl:2: " + fault});
    }
    // Just within: a whole line of 16 MiB is a record like any other (here one with a fault of its own).
    const std::string long_line = std::string(RecordBuffer::kMaxRecordBytes - 1, ' ') + "[]\n";
    EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.jsonl", long_line.substr(2) + kTender + "\n"}})),
              std::vector<std::string>{"a.jsonl:1: not a JSON object"});
}

// A null amount is a tender's unknown, but a bank auction's fault, as before.
TEST(CatalogueLoad, OnlyATenderMayNotKnowAnAmount) {
    const auto tender = read_catalogue_bytes({{"a.jsonl", with(kTender, "1000000", "null") + "\n"}});
    ASSERT_TRUE(tender.has_value());
    EXPECT_EQ(tender->tenders[0].estimated_value_inr, std::nullopt);
    EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.jsonl", with(kAuction, "5e6", "null") + "\n"}})),
              std::vector<std::string>{R"(a.jsonl:1: "reserve_price_inr" is not a number)"});
}

// A JSON document that is no catalogue is one fault at its start; the same
// bytes as JSON Lines keep the faults that file always had, a line each.
TEST(CatalogueLoad, AJsonDocumentOfNeitherLayoutIsOneFault) {
    const std::string statement = "{\n  \"data\": {\n    \"gstin\": \"x\"\n  }\n}\n";
    for (const std::size_t piece : {1, 5, 4096}) {
        EXPECT_EQ(faults_of(read_catalogue_bytes({{"2b.json", statement}}, piece)),
                  std::vector<std::string>{"2b.json:1: the first value names none of \"tender_id\" or \"property_id\" "
                                           "(our own layout, an object a line), \"ocid\", \"releases\" or "
                                           "\"records\" (OCDS)"})
            << piece;
        const auto as_lines = faults_of(read_catalogue_bytes({{"2b.jsonl", statement}}, piece));
        ASSERT_FALSE(as_lines.empty());
        EXPECT_EQ(as_lines.front(), "2b.jsonl:1: not valid JSON") << piece;
    }
    // On one line, the object is our own layout's to tell of.
    EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.json", "{\"data\":1}\n"}})),
              std::vector<std::string>{"a.json:1: has neither \"tender_id\" (a tender) nor \"property_id\" (a bank auction)"});
}

TEST(CatalogueLoad, IdsRepeatWhateverWhiteSpaceSurroundsThem) {
    const std::string second = with(kTender, "\"T-1\"", "\" T-1\\t \"");
    EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.jsonl", kTender + "\n" + second + "\n"}})),
              std::vector<std::string>{"a.jsonl:2: duplicate tender_id \" T-1\\t \": first at a.jsonl:1"});
    EXPECT_EQ(faults_of(read_catalogue_bytes({{"a.csv", kTenderHeader + kTenderRow + with(kTenderRow, "T-1", "T-1 ")}})),
              std::vector<std::string>{"a.csv:3: duplicate tender_id \"T-1 \": first at a.csv:2"});
}

// The builder's merge of the releases of one process: each field from the
// latest release that states it, ties to the later in the file, the id
// from the first, the digest over every release's.
TEST(CatalogueLoad, ReleasesOfOneProcessMergeFieldByField) {
    constexpr std::uint32_t kTitle = 1U << 1U;
    constexpr std::uint32_t kValue = 1U << 3U;
    constexpr std::uint32_t kClosing = 1U << 5U;
    constexpr std::uint32_t kLocation = 1U << 7U;
    const auto release = [](std::string process, std::int64_t date, std::uint32_t stated, std::uint8_t mark) {
        Release made{std::move(process), date, stated | 1U, {}};
        made.digest.fill(mark);
        return made;
    };
    const auto tender = [](std::string id, std::string title, double value, std::string closing, std::string where) {
        Tender t;
        t.tender_id = id;
        t.title = title;
        t.estimated_value_inr = value;
        t.bid_end_date = closing;
        t.location = where;
        return t;
    };
    CatalogueBuilder builder;
    builder.begin_file("a.jsonl");
    builder.add(tender("A", "first title", 10.0, "2026-01-01", "Pune"), 1,
                release("ocds-1", 100, kTitle | kValue | kClosing | kLocation, 1));
    builder.add(tender("B", "other", 1.0, "", ""), 2, release("ocds-2", 100, kTitle, 9));
    // Later: a new title and closing date, but states no value or location.
    builder.add(tender("A2", "amended title", 0.0, "2026-02-01", ""), 3, release("ocds-1", 300, kTitle | kClosing, 2));
    // Earlier in time though later in the file: only what no later release set.
    builder.add(tender("A", "stale title", 20.0, "2025-12-01", "Nagpur"), 4,
                release("ocds-1", 200, kTitle | kValue | kLocation, 3));
    builder.end_file();
    auto loaded = builder.finish();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->tenders.size(), 2U);
    const Tender& merged = loaded->tenders[0];
    EXPECT_EQ(merged.tender_id, "A");
    EXPECT_EQ(merged.title, "amended title");
    EXPECT_EQ(merged.bid_end_date, "2026-02-01");
    EXPECT_EQ(merged.estimated_value_inr, 20.0);
    EXPECT_EQ(merged.location, "Nagpur");
    std::string digests;
    for (const char mark : {'\x01', '\x02', '\x03'}) digests += std::string(32, mark);
    EXPECT_EQ(merged.verified_hash, to_hex(sha256(digests)));
    EXPECT_EQ(loaded->tenders[1].tender_id, "B");
}

// A process of many releases (a portal that republishes it at each change)
// costs work in proportion to them: its digest over them all is made once.
// Made at each release, these would hash 4 * 10^10 digests.
TEST(CatalogueLoad, AProcessOfManyReleasesIsMergedInOnePass) {
    constexpr std::size_t kReleases = 200'000;
    CatalogueBuilder builder;
    builder.begin_file("a.jsonl");
    std::string digests;
    for (std::size_t i = 0; i < kReleases; ++i) {
        Tender t;
        t.tender_id = "T-1";
        t.title = "amendment " + std::to_string(i);
        Release release{"ocds-1", static_cast<std::int64_t>(i), 0b11, {}};
        release.digest.fill(static_cast<std::uint8_t>(i));
        digests.append(reinterpret_cast<const char*>(release.digest.data()), release.digest.size());
        builder.add(std::move(t), i + 1, std::move(release));
    }
    builder.end_file();
    auto loaded = builder.finish();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->tenders.size(), 1U);
    EXPECT_EQ(loaded->tenders[0].title, "amendment " + std::to_string(kReleases - 1));
    EXPECT_EQ(loaded->tenders[0].verified_hash, to_hex(sha256(digests)));
}

TEST(CatalogueLoad, AProcessWhoseIdRepeatsAnotherIsAFault) {
    CatalogueBuilder builder;
    builder.begin_file("a.jsonl");
    Tender t;
    t.tender_id = "T-1";
    builder.add(t, 1, Release{"ocds-1", 0, 1, {}});
    builder.add(t, 2, Release{"ocds-2", 0, 1, {}});
    builder.end_file();
    EXPECT_EQ(faults_of(builder.finish()), std::vector<std::string>{"a.jsonl:2: duplicate tender_id \"T-1\": first at a.jsonl:1"});
}

TEST(CatalogueLoad, NotesAreOneWarningPerFileThatLeftAnythingOut) {
    ReadNotes notes;
    EXPECT_TRUE(notes.empty());
    notes.releases_without_tender = 92;
    notes.count_foreign_value("MXN");
    notes.count_foreign_value("USD");
    notes.count_foreign_value("MXN");
    notes.closing_dates_unreadable = 1;
    EXPECT_EQ(notes.text(),
              "92 releases hold no tender; 2 values in MXN left unknown; 1 value in USD left unknown; 1 closing date unreadable");
    ReadNotes more;
    more.values_not_given = 3;
    more.closing_dates_not_given = 1;
    more.count_foreign_value("USD\x1b");
    notes.add(more);
    EXPECT_EQ(notes.text(),
              "92 releases hold no tender; 2 values in MXN left unknown; 1 value in USD left unknown; 1 value in "
              "USD\\x1b left unknown; 3 values not given; 1 closing date not given; 1 closing date unreadable");

    CatalogueBuilder builder;
    builder.begin_file("a.csv");
    Tender t;
    t.tender_id = "T-1";
    builder.add(t, 2);
    builder.end_file(notes);
    builder.begin_file("b.csv");
    t.tender_id = "T-2";
    builder.add(t, 2);
    builder.end_file();
    auto loaded = builder.finish();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{"a.csv: " + notes.text()});
}

}  // namespace
}  // namespace quillon
