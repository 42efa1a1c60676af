// The catalogue file readers: every decision of the file formats as a table
// of files and the exact faults each gives, read in pieces of 1, 3 and 64 KiB
// bytes, which must all give the same records and faults.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_fixtures.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/records_csv.hpp"
#include "support/catalogue_reading.hpp"

namespace quillon {
namespace {

// Runs small catalogues held in memory through the library's reader and checks either the records
// it gives or the exact text of its faults. A test lists its files, mostly built by editing one
// good record from the fixtures, and hands them to the read_files overload that takes no piece
// size. That overload calls the other one three times, compares the outcomes and returns one for
// the test's own checks. The grammar test at the end goes round this path and drives the CSV row
// splitter directly.
struct File {
    // The extension picks the format, in either case (b.CSV is read as CSV), and the name opens
    // the fault messages about the file.
    std::string name;
    std::string bytes;
};

// One of two states: a good load fills the record lists and leaves `faults` empty, a failed one
// fills `faults` alone.
struct Outcome {
    std::vector<Tender> tenders;
    std::vector<BankAuction> auctions;
    std::vector<std::string> faults;
};

// Reads the files as load_catalogue_files does, from memory, `piece` bytes at a time.
Outcome read_files(const std::vector<File>& files, std::size_t piece) {
    // Keeps the order of `files`, which shows in the results: records come out in file order, and
    // a duplicate id is reported against the file read earlier.
    std::vector<CatalogueBytes> given;
    for (const File& file : files) given.push_back({file.name, file.bytes});
    auto loaded = read_catalogue_bytes(given, piece);
    Outcome outcome;
    if (loaded) {
        outcome.tenders = std::move(loaded->tenders);
        outcome.auctions = std::move(loaded->auctions);
    } else {
        // Keeps the message alone, so the tests compare the whole text, file name and line number
        // included.
        for (const Error& fault : loaded.error()) outcome.faults.push_back(fault.message);
    }
    return outcome;
}

// The same files in every piece size; the outcomes must agree.
Outcome read_files(const std::vector<File>& files) {
    // Larger than nearly all the inputs here, so those arrive in one piece and serve as the
    // reference for the cut readings.
    Outcome whole = read_files(files, 65536);
    // One byte at a time splits every CRLF, doubled quote and multi-byte character. Three moves
    // the cuts, and hands over a byte-order mark whole.
    for (const std::size_t piece : {1, 3}) {
        const Outcome cut = read_files(files, piece);
        // EXPECT rather than ASSERT: an ASSERT macro returns without a value, which does not
        // compile in a function that returns an Outcome.
        EXPECT_EQ(cut.faults, whole.faults) << "piece " << piece;
        EXPECT_EQ(cut.tenders.size(), whole.tenders.size()) << "piece " << piece;
        EXPECT_EQ(cut.auctions.size(), whole.auctions.size()) << "piece " << piece;
    }
    // The checks of field values in the tests look at this 64 KiB reading.
    return whole;
}

using namespace catalogue_fixtures;

TEST(CatalogueFile, EachDecisionGivesItsFault) {
    // One byte past the limit, the shortest text that must be refused.
    const std::string long_text(kMaxFieldBytes + 1, 'x');
    struct Case {
        const char* name;
        std::vector<File> files;
        // The complete list in the order reported; an extra, missing or reordered fault fails the
        // case.
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"unknown extension", {{"tenders.txt", kTender}},
         {"tenders.txt: unknown catalogue format: the name must end in .jsonl or .ndjson (JSON Lines) or .csv (CSV)"}},
        {"empty file", {{"a.jsonl", ""}}, {"a.jsonl: the file holds no record"}},
        {"blank lines only", {{"a.jsonl", "\n  \r\n\t\n"}}, {"a.jsonl: the file holds no record"}},
        {"header only", {{"a.csv", kTenderHeader}}, {"a.csv: the file holds no record"}},
        {"not an object", {{"a.jsonl", kTender + "\n[1,2]\n\"x\"\n"}},
         {"a.jsonl:2: not a JSON object", "a.jsonl:3: not a JSON object"}},
        {"not JSON", {{"a.jsonl", "{\"tender_id\":\n"}}, {"a.jsonl:1: not valid JSON"}},
        {"not UTF-8", {{"a.jsonl", with(kTender, "Solar Pumps", "Solar\xff")}}, {"a.jsonl:1: not valid UTF-8"}},
        {"both ids", {{"a.jsonl", with(kTender, "{", R"({"property_id":"P",)")}},
         {R"(a.jsonl:1: has both "tender_id" and "property_id")"}},
        {"neither id", {{"a.jsonl", R"({"title":"x"})"}},
         {R"(a.jsonl:1: has neither "tender_id" (a tender) nor "property_id" (a bank auction))"}},
        {"missing member", {{"a.jsonl", with(kTender, R"("portal":"GeM",)", "")}},
         {R"(a.jsonl:1: missing member "portal")"}},
        {"key twice", {{"a.jsonl", with(kTender, "{", R"({"title":"x",)")}},
         {R"(a.jsonl:1: member "title" given twice)"}},
        {"unknown key twice", {{"a.jsonl", with(kTender, "{", R"({"x":1,"x":2,)")}},
         {R"(a.jsonl:1: member "x" given twice)"}},
        {"nested key twice", {{"a.jsonl", with(kTender, "{", R"({"x":[{"a":1,"a":2}],)")}},
         {R"(a.jsonl:1: member "a" given twice)"}},
        {"text not a string", {{"a.jsonl", with(kTender, R"("Jaipur")", "7")}},
         {R"(a.jsonl:1: "location" is not a string)"}},
        {"money not a number", {{"a.jsonl", with(kTender, "1000000", R"("1000000")")}},
         {R"(a.jsonl:1: "estimated_value_inr" is not a number)"}},
        {"money negative", {{"a.jsonl", with(kAuction, "5e5", "-1")}}, {R"(a.jsonl:1: "emd_inr" is negative)"}},
        {"money not finite", {{"a.jsonl", with(kAuction, "5e5", "1e400")}}, {"a.jsonl:1: not valid JSON"}},
        {"field too long", {{"a.jsonl", with(kTender, "Solar Pumps", long_text)}},
         {R"(a.jsonl:1: "title" is longer than 64 KiB)"}},
        {"empty id", {{"a.jsonl", with(kAuction, "P-1", "")}}, {R"(a.jsonl:1: "property_id" is empty)"}},
        {"id twice across files", {{"a.jsonl", kTender + "\n" + kAuction + "\n"}, {"b.csv", kTenderHeader + "\n" + kTenderRow}},
         {R"(b.csv:3: duplicate tender_id "T-1": first at a.jsonl:1)"}},
        {"id with a control character twice", {{"a.jsonl", with(kTender, "T-1", "T\\u001b1") + "\n" + with(kTender, "T-1", "T\\u001b1")}},
         {R"(a.jsonl:2: duplicate tender_id "T\x1b1": first at a.jsonl:1)"}},
        {"csv both ids", {{"a.csv", "tender_id,property_id\n1,2\n"}},
         {R"(a.csv:1: the header names both "tender_id" and "property_id": one kind of record a file)"}},
        {"csv no layout", {{"a.csv", "title\nx\n"}},
         {R"(a.csv:1: the header names none of "tender_id" or "property_id" (our own layout), "ocid" or )"
          R"("tender/id" (flattened OCDS), "Tender ID", "Tender Reference Number", "tender_externalreference", )"
          R"("Bid No" or "Bid Number" (a portal's export); name the columns with --field NAME=LABEL)"}},
        {"csv header name twice", {{"a.csv", with(kTenderHeader, "\n", ",title\n") + kTenderRow}},
         {R"(a.csv:1: the header names "title" twice)"}},
        {"csv missing column", {{"a.csv", with(kTenderHeader, ",location", "") + kTenderRow}},
         {R"(a.csv:1: the header has no "location" column)"}},
        {"csv wrong field count", {{"a.csv", kTenderHeader + kTenderRow + "a,b\n" + with(kTenderRow, "T-1", "T-2") + "x," + kTenderRow}},
         {"a.csv:3: the row has 2 fields; the header has 10", "a.csv:5: the row has 11 fields; the header has 10"}},
        {"csv Windows-1252", {{"a.csv", kTenderHeader + with(kTenderRow, "Solar Pumps", "Solar \x96 Pumps")}},
         {"a.csv:2: not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code page)"}},
        {"csv thousands separator", {{"a.csv", kTenderHeader + with(kTenderRow, "1000000", "\"10,00,000\"")}},
         {R"(a.csv:2: "estimated_value_inr" is not a plain decimal number (no separators or currency sign): "10,00,000")"}},
        {"csv currency sign", {{"a.csv", kTenderHeader + with(kTenderRow, "1000000", "\xe2\x82\xb9" "1000000")}},
         {"a.csv:2: \"estimated_value_inr\" is not a plain decimal number (no separators or currency sign): \"\xe2\x82\xb9" "1000000\""}},
        {"csv negative", {{"a.csv", kTenderHeader + with(kTenderRow, "20000.5", "-2")}},
         {R"(a.csv:2: "emd_amount_inr" is negative: "-2")"}},
        {"csv infinite", {{"a.csv", kTenderHeader + with(kTenderRow, "20000.5", "1e999")}},
         {R"(a.csv:2: "emd_amount_inr" is too large: "1e999")"}},
        {"csv inf", {{"a.csv", kTenderHeader + with(kTenderRow, "20000.5", "inf")}},
         {R"(a.csv:2: "emd_amount_inr" is not a plain decimal number (no separators or currency sign): "inf")"}},
        {"csv empty id", {{"a.csv", kTenderHeader + with(kTenderRow, "T-1", "")}}, {R"(a.csv:2: "tender_id" is empty)"}},
        {"csv field too long", {{"a.csv", kTenderHeader + with(kTenderRow, "Jaipur", long_text)}},
         {R"(a.csv:2: "location" is longer than 64 KiB)"}},
        {"csv quote not closed", {{"a.csv", kTenderHeader + kTenderRow + "\"T-2,\n"}},
         {"a.csv:3: a quoted field that the file ends inside"}},
        {"csv text after closing quote", {{"a.csv", kTenderHeader + with(kTenderRow, "Solar Pumps", "\"Solar\" Pumps")}},
         {"a.csv:2: text after the closing quote of a field"}},
        {"csv bare CR", {{"a.csv", kTenderHeader + with(kTenderRow, "Solar Pumps", "Solar\rPumps")}},
         {"a.csv:2: a CR outside quotes that no LF follows"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = read_files(c.files);
        EXPECT_EQ(outcome.faults, c.faults) << c.name;
        // Good records beside a bad one are given up too: "csv wrong field count" holds a sound
        // T-1 and T-2, and neither comes out.
        EXPECT_TRUE(outcome.tenders.empty() && outcome.auctions.empty()) << c.name << ": nothing is half loaded";
    }
}

TEST(CatalogueFile, ShowsTwentyFaultsAndCountsTheRestInEveryFile) {
    std::string lines;
    // Each line is valid JSON but an array, so it gives exactly one fault.
    for (int i = 0; i < 30; ++i) lines += "[]\n";
    const Outcome outcome = read_files({{"a.jsonl", lines}, {"b.jsonl", "[]\n"}, {"c.txt", "x"}});
    // An ASSERT, since the lines below index into the list. The one extra entry is the line that
    // counts the rest.
    ASSERT_EQ(outcome.faults.size(), kMaxFaults + 1);
    EXPECT_EQ(outcome.faults[kMaxFaults - 1], "a.jsonl:20: not a JSON object");
    // 30 + 1 + 1 = 32 faults less the 20 shown leaves 12: ten from a.jsonl, one from b.jsonl and
    // one for the extension of c.txt. Reading therefore goes on after the limit is reached.
    EXPECT_EQ(outcome.faults.back(), "12 more faults not shown");
}

TEST(CatalogueFile, ReadsEveryLayoutTheFormatsAllow) {
    // A new id, so that it is no duplicate of T-1, and a title of three-byte and two-byte
    // characters, which the small pieces cut in the middle.
    const std::string tender2 = with(with(kTender, "T-1", "T-2"), "Solar Pumps", "\xe0\xa4\xb8\xe0\xa5\x8c\xe0\xa4\xb0 \xce\xa3");
    const Outcome outcome = read_files({
        // Byte-order mark, CRLF, blank lines, kinds mixed, unknown and nested members.
        {"a.ndjson", "\xEF\xBB\xBF" + kTender + "\r\n\r\n   \n" + with(kAuction, "{", R"({"extra":{"deep":[1,{"k":null}]},)") +
                         "\n" + with(tender2, "\"ab12\"", "\"ab12\",\"z\":-0.0") + "\n"},
        // Byte-order mark, columns in another order, an unknown column, quoted
        // fields with commas, doubled quotes and a CRLF inside, no final line break.
        {"b.CSV", "\xEF\xBB\xBF" "verified_hash,extra,title,tender_id,ministry_dept,estimated_value_inr,emd_amount_inr,"
                  "bid_end_date,category,location,portal\r\n"
                  "h,x,\"Roads, \"\"Phase 2\"\"\r\nand drains\",T-3,PWD,8.5e7,-0,d,c,l,p\r\n\r\n"
                  "h,x,Plain,T-4,PWD,85000000.0,0,d,c,l,p"},
    });
    ASSERT_EQ(outcome.faults, std::vector<std::string>{});
    // Two from each file, T-1 and T-2 and then T-3 and T-4; the indexes below rely on that order.
    ASSERT_EQ(outcome.tenders.size(), 4U);
    ASSERT_EQ(outcome.auctions.size(), 1U);
    EXPECT_EQ(outcome.tenders[0].tender_id, "T-1");
    EXPECT_EQ(outcome.tenders[0].emd_amount_inr, 20000.5);
    EXPECT_EQ(outcome.tenders[1].title, "\xe0\xa4\xb8\xe0\xa5\x8c\xe0\xa4\xb0 \xce\xa3");
    // Each doubled quote becomes one, and the CRLF inside the quotes stays as it was, not turned
    // into a bare LF.
    EXPECT_EQ(outcome.tenders[2].title, "Roads, \"Phase 2\"\r\nand drains");
    EXPECT_EQ(outcome.tenders[2].estimated_value_inr, 85000000.0);
    // The row gives "-0", which must come back as plain zero. -0.0 == 0.0 holds, so an equality
    // check could not tell them apart.
    EXPECT_FALSE(std::signbit(outcome.tenders[2].emd_amount_inr.value()));
    // The last row ends without a line break and must still be read.
    EXPECT_EQ(outcome.tenders[3].tender_id, "T-4");
    EXPECT_EQ(outcome.auctions[0].reserve_price_inr, 5e6);
    EXPECT_EQ(outcome.auctions[0].discount_vs_market, "20%");
}

// A later fault still names the line its record starts on, past quoted line breaks.
TEST(CatalogueFile, FaultsNameTheLineTheRecordStartsOn) {
    const Outcome outcome = read_files(
        {{"a.csv", kTenderHeader + with(kTenderRow, "Solar Pumps", "\"Solar\nPumps\n\"") + "x\n" + kTenderRow}});
    // The parentheses round the vector keep the preprocessor from splitting the macro's argument
    // at the commas inside the braces.
    EXPECT_EQ(outcome.faults, (std::vector<std::string>{"a.csv:5: the row has 1 fields; the header has 10",
                                                        R"(a.csv:6: duplicate tender_id "T-1": first at a.csv:2)"}));
}

// The CSV writer's rows read back as the same tenders.
TEST(CatalogueFile, WrittenCsvReadsBack) {
    // The values follow the order of the struct's fields. The id and title hold commas, quotes, LF
    // and CRLF, which survive only if the writer quotes them and doubles the quotes.
    Tender tender{"T,\"1\"", "Line\nbreak\r\nand, comma", "M", 1e16, 0.1, "d", "c", "l", "p", "h"};
    std::string csv;
    // The header must come first, since the reader finds the columns by the names in it.
    append_csv_header(csv, &tender);
    append_csv_row(csv, tender);
    const Outcome outcome = read_files({{"w.csv", csv}});
    ASSERT_EQ(outcome.faults, std::vector<std::string>{});
    ASSERT_EQ(outcome.tenders.size(), 1U);
    EXPECT_EQ(outcome.tenders[0].tender_id, tender.tender_id);
    EXPECT_EQ(outcome.tenders[0].title, tender.title);
    EXPECT_EQ(outcome.tenders[0].estimated_value_inr, 1e16);
    // Compared exactly: 0.1 has no exact binary form, so the writer must give enough digits to
    // lead back to the same double.
    EXPECT_EQ(outcome.tenders[0].emd_amount_inr, 0.1);
}

// The grammar alone, as RFC 4180 and its errata give it.
TEST(CatalogueCsv, Grammar) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        std::string text;
        Rows rows;
        std::vector<std::uint64_t> lines;
        // Empty when the text is well formed, otherwise the line number and the message. Rows
        // completed before the fault are kept, unlike in a catalogue load.
        std::string fault;
    };
    // Pairs that are easily confused: a blank line gives no row, but a line of just two quotes
    // gives a row with one empty field. A quote opens a quoted field only at the field's start, so
    // 4" pipe keeps its quote as text.
    const Case cases[] = {
        {"a,b\n", {{"a", "b"}}, {1}, ""},
        {"a,b", {{"a", "b"}}, {1}, ""},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}, ""},
        {"a,\n", {{"a", ""}}, {1}, ""},
        {"a,", {{"a", ""}}, {1}, ""},
        {",\n", {{"", ""}}, {1}, ""},
        {"\"\"\n", {{""}}, {1}, ""},
        {"\"a,b\",c\n", {{"a,b", "c"}}, {1}, ""},
        {"\"a\"\"b\"\n", {{"a\"b"}}, {1}, ""},
        {"\"a\nb\",c\nd\n", {{"a\nb", "c"}, {"d"}}, {1, 3}, ""},
        {"\"a\r\nb\"\r\n", {{"a\r\nb"}}, {1}, ""},
        {"\n\r\na\n\n", {{"a"}}, {3}, ""},
        {" a , b \n", {{" a ", " b "}}, {1}, ""},
        {"\"\"\"\"\n", {{"\""}}, {1}, ""},
        {"a\"b\n", {{"a\"b"}}, {1}, ""},
        {"4\" pipe,\"x\"\n", {{"4\" pipe", "x"}}, {1}, ""},
        {"\"a\"b\n", {}, {}, "1: text after the closing quote of a field"},
        {"x\n\"a\n", {{"x"}}, {1}, "2: a quoted field that the file ends inside"},
        {"a\rb\n", {}, {}, "1: a CR outside quotes that no LF follows"},
    };
    for (const Case& c : cases) {
        // The sizes are spelled as std::size_t because the braces need a single type. No text in
        // the table is empty, so the last size is never zero.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, c.text.size()}) {
            const testing_support::CsvRows read = testing_support::csv_rows(c.text, piece);
            // PrintToString escapes the line breaks and quotes, so a failing text can be read in
            // the message.
            EXPECT_EQ(read.rows, c.rows) << testing::PrintToString(c.text) << " piece " << piece;
            EXPECT_EQ(read.lines, c.lines) << testing::PrintToString(c.text) << " piece " << piece;
            EXPECT_EQ(read.fault, c.fault) << testing::PrintToString(c.text) << " piece " << piece;
        }
    }
}

}  // namespace
}  // namespace quillon
