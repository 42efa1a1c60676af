// The OCDS reader through the plain load (read_catalogue_bytes): which
// layout a JSON file is read as, each mapping rule from a release to a
// tender, the exact faults, the merge of a process's releases, and a package
// read in pieces of every size; and the skim it reads with, held to the full
// JSON reader.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "catalogue_fixtures.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/core/record_fields.hpp"
#include "support/json_reference.hpp"
#include "text/json_skim.hpp"
#include "text/sha256.hpp"

namespace quillon {
namespace {
// Its own names, apart from the other catalogue tests' in a unity batch.
namespace ocds {

using catalogue_fixtures::kTender;
using catalogue_fixtures::with;

// A compiled release that every rule finds its member in.
const std::string kRelease =
    R"({"ocid":"ocds-f5kvwu-2021_1","id":"1","date":"2021-03-01T10:00:00Z","tag":["tender"],)"
    R"("parties":[{"id":"T","name":"Brahmaputra Constructions","roles":["tenderer"],"address":{"locality":"Tezpur"}},)"
    R"({"id":"B","name":"Public Works Department","roles":["buyer","procuringEntity"],"address":{"locality":"Guwahati"}}],)"
    R"("buyer":{"id":"B","name":"PWD Assam"},)"
    R"("tender":{"id":"T-1","title":"Road works","description":"Improvement of road","status":"active",)"
    R"("value":{"amount":5000000,"currency":"INR"},"tenderPeriod":{"endDate":"2021-04-01T12:00:00+05:30"},)"
    R"("mainProcurementCategory":"works","documents":[{"id":"1","url":"https://x/1.pdf"}],)"
    R"("items":[{"id":"1","description":"Road","classification":{"scheme":"UNSPSC","description":"Highway construction"}}]}})";

std::string package(const std::vector<std::string>& releases, std::string_view head = R"("publisher":{"name":"eProcure"},)") {
    // The head is put in as it stands, so it has to end with its own comma; an empty one leaves
    // the package without a publisher.
    std::string out = "{\"uri\":\"https://x\"," + std::string(head) + "\"releases\":[";
    for (std::size_t i = 0; i < releases.size(); ++i) out += (i ? "," : "") + releases[i];
    return out + "],\"extensions\":[]}";
}

// Ends each value with a line feed, the last one too. An empty string in the list becomes a blank
// line, which is how the JSON Lines case puts one at the end of its file.
std::string lines(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& value : values) out += value + "\n";
    return out;
}

// The outcome of one load in plain vectors. Either the tenders and warnings are filled or the
// faults are, so a test compares the faults with an empty list to learn that the load succeeded.
struct Loaded {
    std::vector<Tender> tenders;
    std::vector<std::string> faults;
    std::vector<std::string> warnings;
};

// Loads a single file, handed over `piece` bytes at a time, and flattens the expected result so
// that cases with and without faults go through the same comparisons. After a failure the tenders
// are empty, so callers check the faults or the size before they index.
Loaded load(const std::string& name, const std::string& bytes, std::size_t piece = 65536,
            const ReaderOptions& options = {}) {
    auto loaded = read_catalogue_bytes({{name, bytes}}, piece, options);
    Loaded out;
    if (loaded) {
        out.tenders = std::move(loaded->tenders);
        out.warnings = std::move(loaded->warnings);
    } else {
        for (const Error& fault : loaded.error()) out.faults.push_back(fault.message);
    }
    return out;
}

// One overload for each kind of member a tender field may have, so that the fold in `field` can
// call the same name on them all. An empty text gives "", while an absent text or amount gives
// "null", which keeps the two apart in the expected values.
std::string as_text(const Text& text) { return std::string(text.view()); }
std::string as_text(const OptionalText& text) { return text ? std::string(text->view()) : "null"; }
// The "{}" format writes a whole double without a decimal point: 5000000.0 becomes "5000000", the
// form the tables expect.
std::string as_text(const std::optional<double>& money) { return money ? fmt::format("{}", *money) : "null"; }

// A tender's field as text: a number as fmt writes it, "null" for none.
std::string field(const Tender& tender, std::string_view name) {
    // Stands when no description has the name asked for, so a mistyped field name in a table fails
    // its comparison instead of matching an empty value.
    std::string out = "no such field";
    // The descriptions differ in type, so the field can't be picked by an index at run time; the
    // fold compares the name with every one and assigns where it matches. Both arms are cast to
    // void because the two sides of the conditional must have one type.
    std::apply([&](const auto&... described) { ((described.name == name ? (void)(out = as_text(tender.*described.member)) : (void)0), ...); },
               fields_of(&tender));
    return out;
}

// The hex form in which `verified_hash` is kept. It is taken over the bytes as written, so a
// release that was parsed and written out again with other spacing would not match.
std::string digest_of(std::string_view bytes) { return to_hex(sha256(bytes)); }

// The layout has to be settled from the content as well as the file name: a .json file may hold
// our own layout, and a .jsonl file may hold releases. A wrong choice shows in the ids or in the
// wording of the fault.
TEST(OcdsCatalogue, TellsTheLayoutFromTheFirstValue) {
    // The first line is now a lone brace, so a reader that took the first line for the whole first
    // value would call this invalid JSON.
    const std::string pretty = with(with(kRelease, "{\"ocid\"", "{\n  \"ocid\""), ",\"tender\"", ",\n  \"tender\"");
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        std::vector<std::string> ids;  // the tenders read, or
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"release package", "a.json", package({kRelease, with(with(kRelease, "T-1", "T-2"), "2021_1", "2021_2")}), {"T-1", "T-2"}, {}},
        {"package with its head pretty", "a.json", with(package({kRelease}), "{", "{\n  "), {"T-1"}, {}},
        {"record package, compiled release", "a.json",
         R"({"records":[{"ocid":"ocds-f5kvwu-2021_1","releases":[{"url":"https://x/r1"}],"compiledRelease":)" + kRelease + "}]}",
         {"T-1"}, {}},
        {"record package, embedded releases", "a.json",
         R"({"records":[{"ocid":"ocds-f5kvwu-2021_1","releases":[)" + kRelease + "," +
             with(with(kRelease, "2021-03-01", "2021-03-02"), "\"T-1\"", "\"T-9\"") + "]}]}",
         {"T-1"}, {}},
        {"one release", "a.json", kRelease, {"T-1"}, {}},
        {"one release pretty", "a.json", pretty, {"T-1"}, {}},
        {"an array of releases", "a.json", "[" + kRelease + ",\n" + with(kRelease, "2021_1", "2021_2") + "]", {"T-1", "T-1"},
         {"a.json:2: duplicate tender_id \"T-1\": first at a.json:1"}},
        {"JSON Lines of releases", "a.jsonl", lines({kRelease, with(with(kRelease, "2021_1", "2021_2"), "T-1", "T-2"), ""}),
         {"T-1", "T-2"}, {}},
        {"releases one after another", "a.ndjson", pretty + "\n" + with(with(pretty, "T-1", "T-2"), "2021_1", "2021_2"),
         {"T-1", "T-2"}, {}},
        {"byte-order mark", "a.json", "\xEF\xBB\xBF" + package({kRelease}), {"T-1"}, {}},
        {"own layout in .json", "a.json", lines({kTender}), {"T-1"}, {}},
        {"own layout with an ocid member", "a.jsonl", lines({with(kTender, "{", "{\"ocid\":\"x\",")}), {"T-1"}, {}},
        {"own layout, array first", "a.jsonl", lines({"[1]", kTender}), {}, {"a.jsonl:1: not a JSON object"}},
        {"own layout, object without ids", "a.jsonl", lines({R"({"uri":"x"})"}),
         {}, {R"(a.jsonl:1: has neither "tender_id" (a tender) nor "property_id" (a bank auction))"}},
        {"own layout, broken first line", "a.jsonl", lines({"{\"x\":[", kTender}), {}, {"a.jsonl:1: not valid JSON"}},
        {"empty", "a.json", "", {}, {"a.json: the file holds no record"}},
        {"empty package", "a.json", package({}), {}, {"a.json: the file holds no record"}},
    };
    for (const Case& c : cases) {
        // The first size takes these small files whole. One byte at a time splits the byte-order
        // mark, the names and the escapes at every place, and five shifts the cuts against the
        // tokens.
        for (const std::size_t piece : {std::size_t{65536}, std::size_t{1}, std::size_t{5}}) {
            const Loaded loaded = load(c.file, c.bytes, piece);
            std::vector<std::string> ids;
            for (const Tender& tender : loaded.tenders) ids.push_back(as_text(tender.tender_id));
            EXPECT_EQ(loaded.faults, c.faults) << c.name << ", piece " << piece;
            // A load with faults hands back no tenders, so the ids in a row that expects a fault
            // are not compared.
            if (c.faults.empty()) {
                EXPECT_EQ(ids, c.ids) << c.name << ", piece " << piece;
            }
        }
    }
}

// Each row changes as little of the release as its rule needs, so the value expected can come from
// one source alone. Where a rule has fallbacks, the later sources are mostly left in place, which
// shows their order as well as their use.
TEST(OcdsCatalogue, MapsEachMemberByItsRule) {
    // Takes out the top-level buyer but leaves the party with the buyer's role, whose name
    // differs: "PWD Assam" against "Public Works Department". The answer therefore tells which of
    // the two was read.
    const std::string buyerless = with(kRelease, R"("buyer":{"id":"B","name":"PWD Assam"},)", "");
    struct Case {
        const char* name;
        std::string release;
        const char* field;
        const char* expected;
    };
    // Worked values: 12:00 UTC plus 5:30 is 17:30 IST; "1,00,00,000" is 10,000,000; 1.2 crore is
    // 1.2 times 10,000,000, or 12,000,000. A closing time that can't be read is kept as written,
    // while a null one gives none. The tenderer's party comes first in the list with the locality
    // "Tezpur", and no row expects it: a party is chosen by its role, not its place.
    const Case cases[] = {
        {"tender id", kRelease, "tender_id", "T-1"},
        {"tender id a number", with(kRelease, R"("id":"T-1")", R"("id":42)"), "tender_id", "42"},
        {"no tender id: the ocid", with(kRelease, R"("id":"T-1",)", ""), "tender_id", "ocds-f5kvwu-2021_1"},
        {"title", kRelease, "title", "Road works"},
        {"title with escapes", with(kRelease, "Road works", R"(Road \u0026 bridge \"A\")"), "title", "Road & bridge \"A\""},
        {"no title: the description", with(kRelease, R"("title":"Road works",)", ""), "title", "Improvement of road"},
        {"buyer", kRelease, "ministry_dept", "PWD Assam"},
        {"no buyer: the procuring entity", with(buyerless, "\"status\"", R"("procuringEntity":{"name":"Works Dept"},"status")"),
         "ministry_dept", "Works Dept"},
        {"no buyer: the buyer's party", buyerless, "ministry_dept", "Public Works Department"},
        {"no buyer: the procuring entity's party", with(buyerless, R"(["buyer","procuringEntity"])", R"(["procuringEntity"])"),
         "ministry_dept", "Public Works Department"},
        {"value in rupees", kRelease, "estimated_value_inr", "5000000"},
        {"value without a currency", with(kRelease, R"(,"currency":"INR")", ""), "estimated_value_inr", "5000000"},
        {"value in another currency", with(kRelease, R"("INR")", R"("USD")"), "estimated_value_inr", "null"},
        {"value as written in India", with(kRelease, "5000000", R"("1,00,00,000")"), "estimated_value_inr", "10000000"},
        {"value in crores", with(kRelease, "5000000", R"("Rs. 1.2 Crore")"), "estimated_value_inr", "12000000"},
        {"value not applicable", with(kRelease, "5000000", R"("NA")"), "estimated_value_inr", "null"},
        {"value null", with(kRelease, "5000000", "null"), "estimated_value_inr", "null"},
        {"no EMD in OCDS", kRelease, "emd_amount_inr", "null"},
        {"closing time in IST", kRelease, "bid_end_date", "2021-04-01 12:00 IST"},
        {"closing time in UTC", with(kRelease, "12:00:00+05:30", "12:00:00Z"), "bid_end_date", "2021-04-01 17:30 IST"},
        {"closing time as a portal writes it", with(kRelease, "2021-04-01T12:00:00+05:30", "11-Jun-2021 06:00 PM"),
         "bid_end_date", "2021-06-11 18:00 IST"},
        {"closing time unreadable", with(kRelease, "2021-04-01T12:00:00+05:30", "next Friday"), "bid_end_date", "next Friday"},
        {"closing time null", with(kRelease, R"("2021-04-01T12:00:00+05:30")", "null"), "bid_end_date", "null"},
        {"category", kRelease, "category", "Highway construction"},
        {"no classification: the main category", with(kRelease, R"(,"classification":{"scheme":"UNSPSC","description":"Highway construction"})", ""),
         "category", "works"},
        {"location: the buyer's party", kRelease, "location", "Guwahati"},
        {"location: a delivery address", with(kRelease, "\"status\"", R"("deliveryAddresses":[{"locality":"Jorhat"}],"status")"),
         "location", "Jorhat"},
        {"location: a delivery location's region", with(kRelease, "\"status\"", R"("deliveryLocations":[{"address":{"region":"Assam"}}],"status")"),
         "location", "Assam"},
        {"location: the first item's", with(kRelease, R"("description":"Road",)", R"("deliveryAddress":{"locality":"Silchar"},)"),
         "location", "Silchar"},
        {"location: the first item's delivery location", with(kRelease, R"("description":"Road",)", R"("deliveryLocation":{"address":{"locality":"Dibrugarh"}},)"),
         "location", "Dibrugarh"},
        {"location: OCDS 1.0's whole buyer", with(with(buyerless, "\"roles\":[\"buyer\",\"procuringEntity\"]", "\"roles\":[]"), "\"tender\":",
                                                R"("buyer":{"name":"B","address":{"locality":"Mexico"}},"tender":)"),
         "location", "Mexico"},
        {"portal: the ocid's prefix", kRelease, "portal", "ocds-f5kvwu"},
        {"portal: another ocid's prefix", with(kRelease, "ocds-f5kvwu-2021_1", "MX-CDMX-7"), "portal", "MX"},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load("a.json", c.release);
        // An assertion rather than an expectation, as the lines below index the first tender. It
        // ends the whole test, so the rows after a failing one are not run.
        ASSERT_EQ(loaded.faults, std::vector<std::string>{}) << c.name;
        ASSERT_EQ(loaded.tenders.size(), 1U) << c.name;
        EXPECT_EQ(field(loaded.tenders[0], c.field), c.expected) << c.name;
        EXPECT_EQ(field(loaded.tenders[0], "verified_hash"), digest_of(c.release)) << c.name << ": the release's own bytes";
    }
    // The same release now has two sources for its portal, and the publisher's name goes before
    // the prefix of the ocid.
    const Loaded packaged = load("a.json", package({kRelease}));
    ASSERT_EQ(packaged.tenders.size(), 1U);
    EXPECT_EQ(field(packaged.tenders[0], "portal"), "eProcure") << "the package's publisher";
    // The digest covers the release's own bytes and nothing of the package around it, so the same
    // release has the same hash alone or packaged.
    EXPECT_EQ(field(packaged.tenders[0], "verified_hash"), digest_of(kRelease));
    // With the publisher gone the portal falls back to the ocid: "ocds-f5kvwu-2021_1" gives
    // "ocds-f5kvwu".
    const Loaded unpublished = load("a.json", package({kRelease}, ""));
    ASSERT_EQ(unpublished.tenders.size(), 1U);
    EXPECT_EQ(field(unpublished.tenders[0], "portal"), "ocds-f5kvwu");
}

// A field option names a tender field and a path of member names parted by slashes, where a number
// picks an element of an array. The value found is then read as the field's type asks: text,
// amount or date.
TEST(OcdsCatalogue, FieldOptionsMapFromPaths) {
    struct Case {
        const char* name;
        std::vector<FieldLabel> fields;
        const char* field;
        const char* expected;
        std::vector<std::string> faults;
    };
    // An option replaces the usual rule instead of going before it. With "tender/nothing" the
    // location is empty although the buyer's party has one, and the value is null although the
    // release states 5000000. The date row reads 10:00 UTC as 15:30 IST.
    const Case cases[] = {
        {"a text", {{"category", "tender/items/0/description"}}, "category", "Road", {}},
        {"a leading slash", {{"category", "/tender/status"}}, "category", "active", {}},
        {"a number as text", {{"title", "tender/value/amount"}}, "title", "5000000", {}},
        {"an amount", {{"emd_amount_inr", "tender/value/amount"}}, "emd_amount_inr", "5000000", {}},
        {"an amount written", {{"emd_amount_inr", "tender/description"}}, "emd_amount_inr", "",
         {R"(a.json:1: "tender/description" is not an amount: "Improvement of road")"}},
        {"a date", {{"bid_end_date", "date"}}, "bid_end_date", "2021-03-01 15:30 IST", {}},
        {"absent", {{"location", "tender/nothing"}}, "location", "", {}},
        {"absent money", {{"estimated_value_inr", "tender/nothing"}}, "estimated_value_inr", "null", {}},
        {"the later one wins", {{"category", "tender/status"}, {"category", "tender/items/0/id"}}, "category", "1", {}},
        {"not a string", {{"title", "tender/items"}}, "title", "",
         {R"(a.json:1: "tender/items" (--field title) is not a string or a number)"}},
    };
    for (const Case& c : cases) {
        ReaderOptions options;
        options.fields = c.fields;
        const Loaded loaded = load("a.json", kRelease, 65536, options);
        EXPECT_EQ(loaded.faults, c.faults) << c.name;
        // The expected value of a row with faults is left empty and not looked at, since there is
        // no tender to read it from.
        if (!c.faults.empty()) continue;
        ASSERT_EQ(loaded.tenders.size(), 1U) << c.name;
        EXPECT_EQ(field(loaded.tenders[0], c.field), c.expected) << c.name;
    }
}

TEST(OcdsCatalogue, EachFaultSaysWhatAndWhere) {
    // 130 levels of arrays, past the limit of 127 even before the object around them is counted.
    const std::string deep = std::string(130, '[') + std::string(130, ']');
    const std::string pretty_package = "{\n\"publisher\":{\"name\":\"p\"},\n\"releases\":[\n" + kRelease + ",\n5,\n" +
                                       with(with(kRelease, "2021_1", "2021_2"), "T-1", "T-2") + "\n]}\n";
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"no ocid", "a.jsonl", lines({kRelease, with(kRelease, R"("ocid":"ocds-f5kvwu-2021_1",)", "")}),
         {R"(a.jsonl:2: the release has no "ocid")"}},
        {"ocid not a string", "a.jsonl", lines({kRelease, with(kRelease, R"("ocds-f5kvwu-2021_1")", "7")}),
         {R"(a.jsonl:2: "ocid" is not a string)"}},
        {"ocid empty", "a.jsonl", lines({kRelease, with(kRelease, R"("ocds-f5kvwu-2021_1")", R"("")")}),
         {R"(a.jsonl:2: "ocid" is empty)"}},
        {"tender not an object", "a.jsonl", lines({kRelease, with(kRelease, R"("tender":{)", R"("tender":"x","t":{)")}),
         {R"(a.jsonl:2: "tender" is not an object)"}},
        {"not an object, then more", "a.json", pretty_package, {"a.json:5: not a JSON object"}},
        {"a member twice", "a.jsonl", lines({with(kRelease, R"("title":)", R"("title":"x","title":)")}),
         {R"(a.jsonl:1: member "title" given twice)"}},
        {"a title too long", "a.jsonl", lines({with(kRelease, "Road works", std::string(kMaxFieldBytes + 1, 'x'))}),
         {R"(a.jsonl:1: "title" is longer than 64 KiB)"}},
        {"a negative value", "a.jsonl", lines({with(kRelease, "5000000", "-5")}),
         {R"(a.jsonl:1: "estimated_value_inr" is negative: "-5")"}},
        {"a value that is no amount", "a.jsonl", lines({with(kRelease, "5000000", R"("five lakh")")}),
         {R"(a.jsonl:1: "tender/value/amount" is not an amount: "five lakh")"}},
        {"not valid JSON ends the file", "a.jsonl", lines({kRelease, with(kRelease, "\"T-1\"", "T-1"), "[]"}),
         {"a.jsonl:2: not valid JSON"}},
        {"not UTF-8", "a.jsonl", lines({kRelease, with(kRelease, "Road", "Ro\xff")}), {"a.jsonl:2: not valid UTF-8"}},
        {"a float out of range", "a.jsonl", lines({with(kRelease, "5000000", "1e999")}), {"a.jsonl:1: not valid JSON"}},
        {"too deep", "a.jsonl", lines({kRelease, with(kRelease, R"("tag":["tender"])", "\"tag\":" + deep)}),
         {"a.jsonl:2: nested deeper than 127 levels"}},
        {"own layout too deep", "a.jsonl", lines({with(kTender, "\"Jaipur\"", deep)}),
         {"a.jsonl:1: nested deeper than 127 levels"}},
        {"a package cut short", "a.json", package({kRelease}).substr(0, package({kRelease}).size() - 20),
         {"a.json:1: not valid JSON"}},
        {"a package without its close", "a.json", package({kRelease}).substr(0, package({kRelease}).size() - 1),
         {"a.json:1: not valid JSON"}},
        {"a comma before the close", "a.json", with(package({kRelease}), "}],\"ext", "},],\"ext"), {"a.json:1: not valid JSON"}},
        {"text after the package", "a.json", package({kRelease}) + " x", {"a.json:1: not valid JSON"}},
    };
    for (const Case& c : cases) {
        // Three bytes at a time puts cuts inside names, numbers and brackets, and neither the
        // wording nor the line of a fault may depend on them.
        for (const std::size_t piece : {std::size_t{65536}, std::size_t{3}}) {
            const Loaded loaded = load(c.file, c.bytes, piece);
            EXPECT_EQ(loaded.faults, c.faults) << c.name << ", piece " << piece;
            EXPECT_TRUE(loaded.tenders.empty()) << c.name;
        }
    }
}

// The releases of one process are one tender: each field the latest
// release states, whatever order the file gives them in.
TEST(OcdsCatalogue, MergesTheReleasesOfAProcess) {
    // The earliest line of the file but not the earliest date: it keeps 1 March, between the stale
    // release and the amendment.
    const std::string first = with(kRelease, "Road works", "Road works (draft)");
    // States a title and a value but no buyer and no closing date, so those two have to survive
    // from the first release.
    const std::string amendment =
        R"({"ocid":"ocds-f5kvwu-2021_1","date":"2021-03-10T00:00:00Z","tag":["tenderAmendment"],)"
        R"("tender":{"id":"T-1","title":"Road works, amended","value":{"amount":6000000}}})";
    // Dated before both releases above it in the file. Its title must not win by coming later, and
    // its null end date must not clear the one already known.
    const std::string stale =
        R"({"ocid":"ocds-f5kvwu-2021_1","date":"2021-02-01T00:00:00Z","tender":{"title":"Old title","tenderPeriod":{"endDate":null}}})";
    // The latest date of the process, but without a tender. It adds no field and no digest, and is
    // counted in the warning instead.
    const std::string award = R"({"ocid":"ocds-f5kvwu-2021_1","date":"2021-05-01T00:00:00Z","tag":["award"],"awards":[{"id":"A"}]})";
    const std::string other = with(with(kRelease, "2021_1", "2021_2"), "\"T-1\"", "\"T-2\"");
    // The other process stands between releases of the first, and the dates are out of order, so
    // the merge can rely neither on neighbours nor on sorted input.
    const std::string file = lines({first, amendment, stale, other, award});
    for (const std::size_t piece : {std::size_t{65536}, std::size_t{7}}) {
        const Loaded loaded = load("a.jsonl", file, piece);
        ASSERT_EQ(loaded.faults, std::vector<std::string>{});
        ASSERT_EQ(loaded.tenders.size(), 2U);
        // The merged tender takes the place of its process's first release, ahead of "T-2".
        const Tender& merged = loaded.tenders[0];
        EXPECT_EQ(field(merged, "tender_id"), "T-1");
        EXPECT_EQ(field(merged, "title"), "Road works, amended") << "the latest date wins, not the last line";
        EXPECT_EQ(field(merged, "estimated_value_inr"), "6000000");
        EXPECT_EQ(field(merged, "ministry_dept"), "PWD Assam") << "a release that does not state it leaves it";
        EXPECT_EQ(field(merged, "bid_end_date"), "2021-04-01 12:00 IST");
        // The hash of a merged tender is the SHA-256 of its releases' raw digests joined in file
        // order, here 3 times 32 or 96 bytes. Date order would put the stale one first and give
        // another hash. Each temporary digest lives to the end of the full expression, so its
        // bytes are copied before it goes.
        EXPECT_EQ(field(merged, "verified_hash"),
                  to_hex(sha256(std::string(reinterpret_cast<const char*>(sha256(first).data()), 32) +
                                std::string(reinterpret_cast<const char*>(sha256(amendment).data()), 32) +
                                std::string(reinterpret_cast<const char*>(sha256(stale).data()), 32))));
        EXPECT_EQ(field(loaded.tenders[1], "tender_id"), "T-2");
        EXPECT_EQ(loaded.warnings, std::vector<std::string>{"a.jsonl: 1 release holds no tender"});
    }
}

// A process's releases repeat its currency and its closing date: the notes
// count each process once.
TEST(OcdsCatalogue, NotesCountEachProcessOnce) {
    const std::string pesos = with(kRelease, R"("INR")", R"("MXN")");
    // Removes the whole tender period, so the date is not given, which is noted apart from one
    // that is given but unreadable.
    const std::string undated = with(kRelease, R"("tenderPeriod":{"endDate":"2021-04-01T12:00:00+05:30"},)", "");
    // The release made later, of the process `n` and its tender.
    const auto later = [](const std::string& release, int n) {
        // With 1 the ocid and the tender id stay those of the original, making a second release of
        // the same process. Another number gives a new process with a tender id of its own, so the
        // two don't clash as duplicates.
        const std::string id = std::to_string(n);
        return with(with(with(release, "2021-03-01T10", "2021-03-05T10"), "2021_1", "2021_" + id), "T-1", "T-" + id);
    };
    struct Case {
        const char* name;
        std::vector<std::string> releases;
        std::vector<std::string> warnings;
    };
    // The notes speak of the merged tender, not of single releases: a closing date given by either
    // release of a process leaves nothing to warn of. In the row without dates the three releases
    // belong to processes 1, 1 and 3, so the count is 2.
    const Case cases[] = {
        {"two releases in pesos", {pesos, later(pesos, 1)}, {"a.json: 1 value in MXN left unknown"}},
        {"two processes in pesos", {pesos, later(pesos, 2)}, {"a.json: 2 values in MXN left unknown"}},
        {"a date given after", {undated, later(kRelease, 1)}, {}},
        {"a date given before", {kRelease, later(undated, 1)}, {}},
        {"no date, twice", {undated, later(undated, 1), later(undated, 3)}, {"a.json: 2 closing dates not given"}},
        {"unreadable", {with(kRelease, "2021-04-01T12:00:00+05:30", "soon")}, {"a.json: 1 closing date unreadable"}},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load("a.json", package(c.releases));
        ASSERT_EQ(loaded.faults, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(loaded.warnings, c.warnings) << c.name;
    }
}

// A package is read an element at a time, however the file is cut; one
// cut short is told wherever it ends.
TEST(OcdsCatalogue, ReadsAPackageInPiecesOfEverySize) {
    const std::string file =
        "\xEF\xBB\xBF{\n  \"uri\": \"x\",\n  \"publisher\": {\"name\": \"p\"},\n  \"releases\": [\n    " + kRelease +
        " ,\n    " + with(with(kRelease, "2021_1", "2021_2"), "\"T-1\"", "\"T-\\u0032\"") + "\n  ],\n  \"x\": [1, {}]\n}\n" +
        R"({"records":[{"ocid":"ocds-f5kvwu-2021_3","compiledRelease":)" + with(with(kRelease, "2021_1", "2021_3"), "T-1", "T-3") + "}]}";
    // Read in a single piece, this is the measure for the cut readings below, so its own faults
    // and ids are checked first.
    const Loaded whole = load("a.json", file, file.size());
    ASSERT_EQ(whole.faults, std::vector<std::string>{});
    ASSERT_EQ(whole.tenders.size(), 3U);
    EXPECT_EQ(field(whole.tenders[1], "tender_id"), "T-2");
    // The publisher "p" of the first package must be forgotten when that package closes, or it
    // would become the portal of this tender too.
    EXPECT_EQ(field(whole.tenders[2], "portal"), "ocds-f5kvwu") << "a second package has no publisher";
    // A piece of n bytes makes its first cut at offset n, so over the loop a cut falls at every
    // place inside the file.
    for (std::size_t piece = 1; piece < file.size(); ++piece) {
        const Loaded cut = load("a.json", file, piece);
        ASSERT_EQ(cut.faults, whole.faults) << "piece " << piece;
        ASSERT_EQ(cut.tenders.size(), whole.tenders.size()) << "piece " << piece;
        for (std::size_t i = 0; i < cut.tenders.size(); ++i) {
            // The hash is among the names because it changes if a single byte is lost or doubled
            // where two pieces of a release are joined.
            for (const std::string_view name : {"tender_id", "title", "portal", "verified_hash", "bid_end_date"}) {
                EXPECT_EQ(field(cut.tenders[i], name), field(whole.tenders[i], name)) << "piece " << piece;
            }
        }
    }
    // The first package alone, up to where the second begins; it ends with its closing brace and a
    // line feed.
    const std::string first = file.substr(0, file.find("{\"records\""));
    // The bound keeps the closing brace out, since with it the package would be complete. The
    // shortest cuts end inside the byte-order mark. What the fault says depends on where the cut
    // falls, so the test asks just that there is one.
    for (std::size_t size = 1; size + 2 < first.size(); ++size) {
        const Loaded cut = load("a.json", first.substr(0, size), 64);
        EXPECT_FALSE(cut.faults.empty()) << "cut at " << size;
    }
}

// The skim refuses what the full reader refuses, and says when the bytes
// end too soon to tell.
TEST(JsonSkim, AgreesWithTheFullReader) {
    // Turns the skim of one value into a verdict on a whole text, so that it can be set against
    // the full reader: white space may stand on both sides of the value, and anything else left
    // over makes the text invalid.
    const auto skim = [](std::string_view text, bool at_end) {
        const char* const end = text.data() + text.size();
        const char* p = json_skim::skip_space(text.data(), end);
        // Nothing but white space means that no value has begun, which is a want of more bytes and
        // not an error in those seen.
        if (p == end) return json_skim::Status::more;
        const json_skim::Status status = json_skim::skip_value(p, end, 0, at_end);
        if (status != json_skim::Status::ok) return status;
        // The skim stops after one value and does not look further, so the remainder is judged
        // here: in "[[]]]" the value ends at the fourth byte and the fifth makes the text invalid.
        return json_skim::skip_space(p, end) == end ? json_skim::Status::ok : json_skim::Status::invalid;
    };
    // No text carries an expected answer, as the full reader gives it. The list gathers the edges:
    // numbers past the range of a double, 2^64, surrogates alone and in pairs, overlong and
    // out-of-range UTF-8, and nesting of 127 levels against 128.
    std::vector<std::string> texts = {
        "0", "-0", "01", "-", "1.", "1.5", "1e5", "1E+5", "1e", "1e400", "-1e400", "1e-400", std::string(400, '9'),
        "18446744073709551616", "true", "tru", "nul", "null", "[]", "[1,]", "[,1]", "{}", "{\"a\"}", "{\"a\":}",
        "{\"a\":1,}", "{\"a\":1 \"b\":2}", "{1:2}", "[1 2]", "[[]]]", "\"\\u00e9\\ud83d\\ude00\"", "\"\\ud83d\"",
        "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\x\"", "\"\\u12\"", "\"a\tb\"", "\"\xc3\xa9\"", "\"\xc3\"", "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"", "\"\xe0\x80\xaf\"", "\"\xe0\xa4\xb8\xe0\xa5\x8c\"", " [ 1 , { \"k\" : [ null ] } ] ",
        std::string(127, '[') + std::string(127, ']'), std::string(128, '[') + std::string(128, ']'), kRelease, kTender,
    };
    // And each of a release's bytes changed, one at a time, to one of the bytes that matter.
    std::mt19937 random(20260611);
    // Quotes, brackets and separators break the structure, digits and signs break numbers, and the
    // last three are a control character, a UTF-8 lead byte that needs another after it, and a
    // byte that UTF-8 does not use.
    const std::string matter = "\"\\{}[],:0-e.tn \x01\xc3\xff";
    for (int i = 0; i < 3000; ++i) {
        std::string text = kRelease;
        // The generator has a fixed seed, and the right side of an assignment is evaluated before
        // the left, so the draws come in the same order on each run and a failing text can be made
        // again. A change inside a title may leave the text valid, so both answers occur.
        text[random() % text.size()] = matter[random() % matter.size()];
        // A third of the texts get a second change, which may also fall on the byte already
        // changed.
        if (i % 3 == 0) text[random() % text.size()] = matter[random() % matter.size()];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const bool valid = testing_support::reads_as_json(text);
        const json_skim::Status whole = skim(text, true);
        // Just acceptance is compared: with the whole text given, a status of more counts as a
        // refusal like invalid does.
        EXPECT_EQ(whole == json_skim::Status::ok, valid) << testing::PrintToString(text);
        // Cut short, a valid text is never refused: the bytes may yet go on.
        if (valid && text.size() > 1) {
            // Half the bytes, often ending inside a string or a number. A text of one byte is left
            // out because its half would be empty.
            const std::string_view cut = std::string_view(text).substr(0, text.size() / 2);
            // Either ok or more will do here, as half of a number can be a number itself.
            EXPECT_NE(skim(cut, false), json_skim::Status::invalid) << testing::PrintToString(text);
        }
    }
}

}  // namespace ocds
}  // namespace
}  // namespace quillon
