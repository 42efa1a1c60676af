// Under ThreadSanitizer (tests/CMakeLists.txt): parts of the files read on every processor,
// gathered on one.
// tsan: QuickLoad.*
// The quick load against the plain one: the same records for every catalogue
// it takes, however its files are cut into parts and pieces; nothing for a
// catalogue with any fault, which the plain load then reports as ever (and
// read_catalogue_bytes, given the same bytes, as well); and the line scan
// against the full JSON reader, line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "catalogue_fixtures.hpp"
#include "engine/catalogue/jsonl.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/catalogue/quick.hpp"
#include "engine/core/text_arena.hpp"
#include "engine/records_json.hpp"
#include "support/catalogue_reading.hpp"
#include "support/scratch.hpp"

namespace quillon {
namespace {
// Its own names, apart from the other catalogue tests' in a unity batch.
namespace quick {

namespace fs = std::filesystem;

struct Shape {
    std::size_t parts;
    std::size_t piece;
};
constexpr Shape kShapes[] = {{1, 1 << 20}, {2, 7}, {3, 64}, {7, 1}, {16, 300}, {0, 4096}};

// The records as one text: each in its direct JSON form, kinds apart.
std::string text_of(const LoadedRecords& loaded) {
    std::string out;
    for (const Tender& tender : loaded.tenders) {
        append_direct(out, tender);
        out += '\n';
    }
    out += "--\n";
    for (const BankAuction& auction : loaded.auctions) {
        append_direct(out, auction);
        out += '\n';
    }
    return out;
}

std::string faults_of(const std::expected<LoadedRecords, std::vector<Error>>& loaded) {
    std::string out;
    if (loaded) return out;
    for (const Error& fault : loaded.error()) out += fault.message + '\n';
    return out;
}

class QuickLoad : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = testing_support::scratch_path(std::string("quillon-quick-") + test->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The files written, their paths in order.
    std::vector<std::string> write(const std::vector<std::pair<std::string, std::string>>& files) const {
        std::vector<std::string> paths;
        for (const auto& [name, bytes] : files) {
            paths.push_back((folder_ / name).string());
            std::ofstream(paths.back(), std::ios::binary | std::ios::trunc) << bytes;
        }
        return paths;
    }

    // What read_catalogue_bytes gives for the files written, under their paths.
    static std::expected<LoadedRecords, std::vector<Error>> read_in_memory(
        const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& paths) {
        std::vector<CatalogueBytes> given;
        for (std::size_t i = 0; i < files.size(); ++i) given.push_back({paths[i], files[i].second});
        return read_catalogue_bytes(given, 4096);
    }

    // The quick load gives the plain load's records and warnings, however
    // it cuts the files; and the plain load from memory gives them too.
    void expect_quick_as_plain(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                               const ReaderOptions& options = {}) const {
        const std::vector<std::string> paths = write(files);
        const auto plain = plain_load(paths, options);
        ASSERT_TRUE(plain.has_value()) << name << ": " << faults_of(plain);
        ASSERT_FALSE(plain->tenders.empty() && plain->auctions.empty()) << name;
        std::vector<CatalogueBytes> given;
        for (std::size_t i = 0; i < files.size(); ++i) given.push_back({paths[i], files[i].second});
        const auto in_memory = read_catalogue_bytes(given, 4096, options);
        ASSERT_TRUE(in_memory.has_value()) << name << ": " << faults_of(in_memory);
        EXPECT_EQ(text_of(*in_memory), text_of(*plain)) << name << ": the bytes read from memory";
        EXPECT_EQ(in_memory->warnings, plain->warnings) << name << ": the bytes read from memory";
        for (const Shape shape : kShapes) {
            const auto quick = quick_load(paths, {shape.parts, shape.piece}, options);
            ASSERT_TRUE(quick.has_value()) << name << ", parts " << shape.parts << ", piece " << shape.piece;
            EXPECT_EQ(text_of(*quick), text_of(*plain)) << name << ", parts " << shape.parts << ", piece " << shape.piece;
            EXPECT_EQ(quick->warnings, plain->warnings) << name << ", parts " << shape.parts << ", piece " << shape.piece;
        }
    }

    fs::path folder_;
};

using namespace catalogue_fixtures;

// A JSON Lines catalogue of n records in every form the scan takes or hands
// on: escapes, other scripts, white space, unknown and nested members,
// members in another order, auctions among the tenders, blank lines, CRLF.
std::string json_lines(int n) {
    std::string out = "\xEF\xBB\xBF";
    for (int i = 0; i < n; ++i) {
        const std::string id = "T-" + std::to_string(i);
        std::string line = with(kTender, "T-1", id);
        switch (i % 9) {
            case 0: break;
            case 1: line = with(line, "Solar Pumps", "Solar \\\"Pumps\\\" \\u00e9\\ud83d\\ude00"); break;
            case 2: line = with(line, "Solar Pumps", "\xe0\xa4\xb8\xe0\xa5\x8c\xe0\xa4\xb0 \xce\xa3\xce\xb1"); break;
            case 3: line = with(with(line, "{", " { "), ",\"title\":", " ,\t\"title\" : "); break;
            case 4: line = with(line, "{", R"({"extra":{"deep":[1,{"k":null}]},"n":-1.5e-3,)"); break;
            case 5: line = with(line, "\"ab12\"", "\"ab12\",\"tender_id_note\":\"x\""); break;
            case 6: line = with(kAuction, "P-1", "P-" + std::to_string(i)) + "\r"; break;
            case 7: line = with(line, "1000000", "1.0E6"); break;
            case 8: line = with(line, "20000.5", "0"); break;
        }
        out += line + (i % 5 == 0 ? "\n\n" : "\n");
    }
    return out;
}

// A CSV catalogue of n rows: quoted fields with commas, doubled quotes and
// line breaks (so that parts begin inside quotes), CRLF and blank rows.
std::string csv(int n, const std::string& prefix = "T-") {
    std::string out = "\xEF\xBB\xBF" "verified_hash,extra,title,tender_id,ministry_dept,estimated_value_inr,"
                      "emd_amount_inr,bid_end_date,category,location,portal\r\n";
    for (int i = 0; i < n; ++i) {
        const std::string id = prefix + std::to_string(i);
        switch (i % 4) {
            case 0: out += "h,x,Plain," + id + ",PWD,85000000.0,0,d,c,l,p\n"; break;
            case 1: out += "h,\"x\n\n\",\"Roads, \"\"Phase 2\"\"\r\nand drains\"," + id + ",PWD,8.5e7,-0,d,c,l,p\r\n"; break;
            case 2: out += "\"h\"," + std::string(40, '"') + ",\xe0\xa4\xb8\xe0\xa5\x8c," + id + ",PWD,1,2,d,c,l,p\n\r\n"; break;
            case 3: out += "h,\"\",\"\"\"\"," + id + ",PWD,1,2,d,c,l,p\n"; break;
        }
    }
    return out;
}

// An OCDS release of process i, in the forms a part may start at or
// guess wrong at: compact, its ocid not first, escapes and other scripts,
// printed over lines.
std::string ocds_release(int i) {
    const std::string n = std::to_string(i);
    const std::string head = R"({"ocid":"ocds-f5kvwu-)" + n + R"(","date":"2021-03-01T10:00:00Z",)";
    std::string release = head + R"("parties":[{"name":"P","roles":["buyer"],"address":{"locality":"Guwahati"}}],)"
                          R"("tender":{"id":"T-)" + n + R"(","title":"Road )" + n + R"(","value":{"amount":)" + std::to_string(i + 1) +
                          R"(00},"tenderPeriod":{"endDate":"2021-04-01T12:00:00+05:30"},)"
                          R"("items":[{"classification":{"description":"Roads"}}]}})";
    switch (i % 4) {
        case 1: return with(release, head, R"({"date":"2021-03-01T10:00:00Z","ocid":"ocds-f5kvwu-)" + n + "\",");
        case 2: return with(release, "Road ", "\\u0052oad \xe0\xa4\xb8\xe0\xa5\x8c ");
        case 3: return with(with(release, "{\"ocid\"", "{\n  \"ocid\""), ",\"tender\"", ",\n  \"tender\"");
        default: return release;
    }
}

std::string ocds_package(int n) {
    std::string out = R"({"uri":"u","publisher":{"name":"eProcure"},"releases":[)";
    for (int i = 0; i < n; ++i) out += (i ? (i % 5 == 0 ? ",\n " : ",") : "") + ocds_release(i);
    return out + "]}\n";
}

std::string ocds_lines(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += ocds_release(i) + "\n";
    return out;
}

TEST_F(QuickLoad, GivesThePlainLoadsRecordsHoweverTheFilesAreCut) {
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> catalogues = {
        {"JSON Lines", {{"a.jsonl", json_lines(400)}}},
        {"JSON Lines without a last line break", {{"a.ndjson", json_lines(40) + kAuction}}},
        {"CSV", {{"a.csv", csv(400)}}},
        {"CSV without a last line break", {{"a.csv", csv(40) + "h,x,Last,T-last,PWD,1,2,d,c,l,p"}}},
        {"CSV auctions", {{"a.csv", "property_id,bank_name,asset_type,reserve_price_inr,emd_inr,auction_date,city,"
                                    "discount_vs_market\nP-1,SBI,Flat,5e6,5e5,d,Pune,20%\n"}}},
        {"CSV with doubled quotes in every field", {{"a.csv", kTenderHeader + "\"T-\"\"1\",\"t\"\"\",\"m\"\"\",1,2,"
                                                                          "\"d\"\"\",\"c\"\"\",\"l\"\"\",\"p\"\"\",\"h\"\"\"\n"}}},
        {"one record", {{"a.jsonl", kTender}}},
        {"OCDS release package", {{"a.json", ocds_package(300)}}},
        {"OCDS releases in JSON Lines", {{"a.jsonl", ocds_lines(300)}}},
        {"OCDS record package", {{"a.json", R"({"records":[)" + with(with(ocds_package(60), R"({"uri":"u","publisher":{"name":"eProcure"},"releases":[)", ""),
                                                                   "]}\n", "") + "]}"}}},
        {"OCDS array of releases", {{"a.json", "[" + with(with(ocds_package(60), R"({"uri":"u","publisher":{"name":"eProcure"},"releases":[)", ""),
                                                      "]}\n", "") + "]"}}},
        {"several files", {{"a.jsonl", json_lines(50)}, {"b.csv", csv(50, "U-")},
                           {"c.jsonl", with(with(kTender, "T-1", "V-1"), "}", ",\"x\":1}") + "\n"}}},
    };
    for (const auto& [name, files] : catalogues) expect_quick_as_plain(name, files);
}

// A flattened OCDS CSV of n rows: amounts in Indian grouping (quoted for
// their commas), in another currency and not given, closing dates in the
// portals' forms, unreadable and not given, fallbacks taken, and titles
// with quoted line breaks.
std::string flattened_ocds(int n) {
    std::string out = "ocid,tender/id,tender/title,tender/description,buyer/name,tender/value/amount,"
                      "tender/value/currency,tender/tenderPeriod/endDate,tender/items/0/classification/description,"
                      "tender/mainProcurementCategory,other\n";
    for (int i = 0; i < n; ++i) {
        const std::string id = "2026_PWD_" + std::to_string(i);
        switch (i % 5) {
            case 0: out += "ocds-f5kvwu-" + id + "," + id + ",Roads,,PWD,\"1,00,00,000\",INR,11-Jun-2021 06:00 PM,"
                           "Works,works,x\n"; break;
            case 1: out += "ocds-9p2ahr-" + id + ",,\"Roads,\r\n\"\"Phase 2\"\"\",d,PWD,120000,MXN,"
                           "2026-11-20T15:00:00+05:30,,goods,\"y\ny\"\n"; break;
            case 2: out += "ocds-f5kvwu-" + id + "," + id + ",,Description only,PWD,NA,,soon,,,\r\n"; break;
            case 3: out += ",,,,,,,,,,\n" "tender-" + id + "," + id + ",\xe0\xa4\xb8\xe0\xa5\x8c,,PWD,,,,,,\n"; break;
            case 4: out += "ocds-7mqz4c-" + id + "," + id + ",Supply of 4\" pipes,,PWD,Rs. 2.5 Cr,inr,19/07/2021,"
                           "Pipes,,z\n"; break;
        }
    }
    return out;
}

// A portal's export of n rows, separated by semicolons.
std::string portal_export(int n) {
    std::string out = "Tender ID;Tender Reference Number;Title;Organisation Chain;Tender Value in \xE2\x82\xB9;"
                      "EMD Amount in \xE2\x82\xB9;Bid Submission End Date;Tender Category;Location;Pincode;;\n";
    for (int i = 0; i < n; ++i) {
        const std::string id = "2026_CE_" + std::to_string(i);
        switch (i % 3) {
            case 0: out += id + ";R/1;Desks;Education||Schools;12,34,567.50;24,700;11-Jun-2021 06:00 PM;Goods;"
                                "Jaipur;302001;;\n"; break;
            case 1: out += ";" + id + ";\"Benches;\nand chairs\";Education;NA;-;;Goods;;\n"; break;
            case 2: out += id + ";;Tables;;5 Lakh;5,000/-;bad date;;Pune;\n"; break;
        }
    }
    return out;
}

TEST_F(QuickLoad, GivesThePlainLoadsRecordsAndNotesForImportedLayouts) {
    expect_quick_as_plain("flattened OCDS", {{"a.csv", flattened_ocds(400)}});
    expect_quick_as_plain("a portal's export", {{"a.csv", portal_export(300)}});
    expect_quick_as_plain("several files", {{"a.csv", flattened_ocds(60)}, {"b.csv", portal_export(60)},
                                            {"c.csv", csv(50, "U-")}});
    const ReaderOptions given{{{"bid_end_date", "tender/items/0/classification/description"},
                               {"emd_amount_inr", "tender/value/amount"}}};
    expect_quick_as_plain("flattened OCDS with --field", {{"a.csv", flattened_ocds(200)}}, given);
    const ReaderOptions own{{{"tender_id", "Ref"}, {"estimated_value_inr", "Amount"}}};
    std::string rows = "Ref,Amount,\n";
    for (int i = 0; i < 300; ++i) rows += "R-" + std::to_string(i) + (i % 3 == 0 ? ",\"1,000\",\n" : ",,\n");
    expect_quick_as_plain("a layout of the user's own", {{"a.csv", rows}}, own);
}

// The rows outlive the loader and its arenas' owner as long as whoever took
// them keeps tender_texts, the way the engine's collection does.
TEST_F(QuickLoad, TextsLiveAsLongAsTheEnginesRows) {
    const std::vector<std::string> paths = write({{"a.jsonl", json_lines(100)}});
    const auto plain = plain_load(paths);
    auto quick = quick_load(paths, {3, 64});
    ASSERT_TRUE(plain.has_value() && quick.has_value());
    const std::string expected = text_of(*plain);
    const EngineHandle engine = make_engine(with_records(seed_catalogue(), *std::move(quick)));
    LoadedRecords seen;
    seen.tenders = list_tenders(*engine->tenders);
    seen.auctions = list_auctions(*engine->auctions);
    EXPECT_EQ(text_of(seen), expected);
}

TEST_F(QuickLoad, LeavesEveryFaultToThePlainLoad) {
    const std::string good = json_lines(200);
    const std::string good_csv = csv(200);
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> catalogues = {
        {"a fault in the first line", {{"a.jsonl", "[]\n" + good}}},
        {"a fault in the last line", {{"a.jsonl", good + "{\"tender_id\":\n"}}},
        {"a fault the scan hands on", {{"a.jsonl", good + with(kTender, "Solar", "So\\x")}}},
        {"a fault the scan finds", {{"a.jsonl", good + with(kTender, "\"MNRE\"", "1")}}},
        {"bytes that are not UTF-8", {{"a.jsonl", good + with(kTender, "Solar", "So\xc0\xafr")}}},
        {"an id twice in one file", {{"a.jsonl", good + with(kTender, "T-1", "T-7")}}},
        {"an id twice across files", {{"a.jsonl", good}, {"b.csv", kTenderHeader + "T-7,t,m,1,2,d,c,l,p,h\n"}}},
        {"an auction id twice", {{"a.jsonl", good + with(kAuction, "P-1", "P-6") + "\n"}}},
        {"an empty file among good ones", {{"a.jsonl", good}, {"b.jsonl", ""}}},
        {"a file without records", {{"a.jsonl", "\n\n  \n"}}},
        {"a missing file", {{"a.jsonl", good}}},
        {"an unknown extension", {{"a.txt", good}}},
        {"a CSV header fault", {{"a.csv", "tender_id,tender_id\n"}}},
        {"a CSV quote left open", {{"a.csv", good_csv + "h,x,\"open," + "T-x,PWD,1,2,d,c,l,p\n"}}},
        {"a CSV closing quote with text after it, early", {{"a.csv", with(good_csv, "Plain", "\"Pl\"ain") }}},
        {"a CSV bare CR", {{"a.csv", with(good_csv, "Plain", "Pl\rain")}}},
        {"a CSV row too short", {{"a.csv", good_csv + "a,b\n"}}},
        {"a CSV file in Windows-1252", {{"a.csv", with(good_csv, "Plain", "Pl\x96in")}}},
        {"an OCDS amount that is no amount", {{"a.csv", flattened_ocds(200) + ",T-x,t,,,about ten lakh,,,,,\n"}}},
        {"a portal's row too long", {{"a.csv", portal_export(200) + "T-y;;;;;;;;;;;;\n"}}},
        {"an id twice in a flattened OCDS file", {{"a.csv", flattened_ocds(200) + ",2026_PWD_7,t,,,,,,,,\n"}}},
        {"a flattened OCDS file's field not in UTF-8", {{"a.csv", with(flattened_ocds(200), "Description", "D\x96")}}},
        {"an OCDS package cut short", {{"a.json", ocds_package(200).substr(0, ocds_package(200).size() - 3)}}},
        {"an OCDS release without its ocid", {{"a.jsonl", ocds_lines(200) + R"({"tender":{}})" + "\n"}}},
        {"OCDS JSON that is not valid", {{"a.json", with(ocds_package(200), "Road 149", "Road \x01")}}},
    };
    for (const auto& [name, files] : catalogues) {
        std::vector<std::string> paths = write(files);
        if (std::string_view(name) == "a missing file") paths.push_back((folder_ / "gone.jsonl").string());
        const auto plain = plain_load(paths);
        ASSERT_FALSE(plain.has_value()) << name;
        if (paths.size() == files.size()) {
            EXPECT_EQ(faults_of(read_in_memory(files, paths)), faults_of(plain)) << name << ": the bytes read from memory";
        }
        for (const Shape shape : kShapes) {
            EXPECT_FALSE(quick_load(paths, {shape.parts, shape.piece}).has_value())
                << name << ", parts " << shape.parts << ", piece " << shape.piece;
            EXPECT_EQ(faults_of(load_catalogue_files(paths, {shape.parts, shape.piece})), faults_of(plain))
                << name << ", parts " << shape.parts << ", piece " << shape.piece;
        }
    }
}

// What the parts cannot tell is the plain load's: a process of several
// releases to merge, and a package after another, whose releases a part
// starting in it would read without its publisher.
TEST_F(QuickLoad, LeavesWhatThePartsCannotTellToThePlainLoad) {
    const std::string again = with(with(ocds_release(7), "2021-03-01T10", "2021-03-09T10"), "\"T-7\"", "\"T-7b\"");
    std::string second = ocds_package(300);
    for (int i = 0; i < 9; ++i) {
        second = with(with(second, "ocds-f5kvwu-" + std::to_string(i) + "\"", "ocds-f5kvwu-x" + std::to_string(i) + "\""),
                      "\"T-" + std::to_string(i) + "\"", "\"U-" + std::to_string(i) + "\"");
    }
    second = with(second, "eProcure", "CPPP");
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> catalogues = {
        {"a process of two releases", {{"a.jsonl", ocds_lines(200) + again + "\n"}}},
        {"a package after another", {{"a.json", ocds_package(9) + second}}},
    };
    for (const auto& [name, files] : catalogues) {
        const std::vector<std::string> paths = write(files);
        const auto plain = plain_load(paths);
        ASSERT_TRUE(plain.has_value()) << name << ": " << faults_of(plain);
        for (const Shape shape : kShapes) {
            const auto loaded = load_catalogue_files(paths, {shape.parts, shape.piece});
            ASSERT_TRUE(loaded.has_value()) << name;
            EXPECT_EQ(text_of(*loaded), text_of(*plain)) << name << ", parts " << shape.parts;
        }
        EXPECT_FALSE(quick_load(paths, {8, 4096}).has_value()) << name;
    }
}

// The quick load's worst catalogue is one whose fault comes last: it reads
// the whole before it gives up, and the plain load reads it again. That
// costs its own reading on top of the plain load's, no more: within a small
// multiple of the plain load over the same file in the same run.
TEST_F(QuickLoad, WorstCatalogueCostsLittleMoreThanThePlainLoad) {
    const std::vector<std::string> paths = write({{"a.jsonl", json_lines(60000) + "[]\n"}});
    std::string plain_faults;
    std::string faults;
    const auto [both, plain] = timing::best_seconds_in_turn([&] { faults = faults_of(load_catalogue_files(paths)); },
                                                             [&] { plain_faults = faults_of(plain_load(paths)); }, 3);
    EXPECT_EQ(faults, plain_faults);
    EXPECT_NE(faults, "");
    EXPECT_LT(both, 3.0 * plain + 0.05) << "quick then plain " << both << " s, plain " << plain << " s";
}

TEST(JsonLineScan, ReadsEachLineAsTheFullReaderDoes) {
    const std::string lines[] = {
        kTender,
        kAuction,
        "",
        " \t ",
        "{}",
        " { } ",
        with(kTender, "Solar", "\\u0053olar"),
        with(kTender, "Solar", "Sol\\/ar\\n"),
        with(kTender, "\"title\"", "\"ti\\u0074le\""),
        with(kTender, "Solar", "\xe0\xa4\xb8\xe0\xa5\x8c\xf0\x9f\x98\x80\xc3\xa9"),
        with(kTender, "Solar", "\xed\xa0\x80"),      // a surrogate's bytes
        with(kTender, "Solar", "\xf4\x90\x80\x80"),  // above U+10FFFF
        with(kTender, "Solar", "\xe0\x80\xaf"),      // overlong
        with(kTender, "Solar", "\xe0\xa4"),          // cut short
        with(kTender, "Solar", "So\tlar"),
        with(kTender, "Solar", "So\x7flar"),
        with(kTender, "{", "{\xc3\xa9:1,"),
        with(kTender, "{", "{\"\xc3\xa9\":1,"),
        with(kTender, "{", "{\"x\":1,\"x\":1,"),
        with(kTender, "{", "{\"title\":\"y\","),
        with(kTender, "{", "{\"x\":true,\"y\":null,\"z\":[],"),
        with(kTender, "1000000", "-0"),
        with(kTender, "1000000", "-0.0"),
        with(kTender, "1000000", "01"),
        with(kTender, "1000000", "1."),
        with(kTender, "1000000", ".5"),
        with(kTender, "1000000", "1e"),
        with(kTender, "1000000", "1e+5"),
        with(kTender, "1000000", "1E-400"),
        with(kTender, "1000000", "1e400"),
        with(kTender, "1000000", "18446744073709551615"),
        with(kTender, "1000000", "18446744073709551616"),
        with(kTender, "1000000", "9007199254740993"),
        with(kTender, "1000000", "0.30000000000000004"),
        with(kTender, "1000000", "-5"),
        with(kTender, "1000000", "true"),
        with(kTender, "1000000", "+1"),
        with(kTender, "\"MNRE\"", "{\"a\":1}"),
        kTender + ",",
        kTender + " x",
        kTender + "\r",
        kTender + " \r \t",
        "\r" + kTender,
        with(kTender, "}", ""),
        with(kTender, ",\"title\"", ",,\"title\""),
        with(kTender, ":", " : "),
        with(kTender, "\"tender_id\":", "\"tender_id\"") ,
        with(kTender, "\"T-1\"", "\"\""),
        "[" + kTender + "]",
        "\"text\"",
        "42",
    };
    // Readers kept from line to line, as in a file, and new ones for a
    // file's first line, which may start with a byte-order mark.
    const auto scanning = make_json_lines_reader();
    const auto full = make_json_lines_reader(false);
    for (const std::string& line : lines) {
        for (const bool first : {false, true}) {
            const std::string given = first ? "\xEF\xBB\xBF" + line : line;
            TextArena arena;
            const auto first_scanning = make_json_lines_reader();
            const auto first_full = make_json_lines_reader(false);
            EXPECT_EQ(testing_support::record_outcome(first ? *first_scanning : *scanning, given, &arena),
                      testing_support::record_outcome(first ? *first_full : *full, given, nullptr))
                << line;
        }
    }
}

TEST(TextArena, KeepsTextsWholeAndRepeatsOnce) {
    TextArena arena;
    const std::string big(3 << 20, 'x');
    const Text a = arena.make("Ministry of Railways");
    const Text b = arena.make("Ministry of Railways");
    const Text empty = arena.make("");
    const Text large = arena.make(big);
    const Text odd = arena.make("abc");
    EXPECT_EQ(a, "Ministry of Railways");
    EXPECT_EQ(a.data(), b.data()) << "a repeated short text is kept once";
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(large.view(), big);
    EXPECT_EQ(odd, "abc");
    // A copy owns its bytes: it outlives the arena.
    Text copy;
    {
        TextArena gone;
        const Text borrowed = gone.make("short-lived");
        copy = borrowed;
    }
    EXPECT_EQ(copy, "short-lived");
}

}  // namespace quick
}  // namespace
}  // namespace quillon
