// The CSV reader's layouts: how a header is told apart, where each field of
// a tender is read from in our own layout, in flattened OCDS and in the
// portals' exports, what --field changes, how outside values are read and
// counted, and what spreadsheets' files may do that the reader takes. Each
// file is read whole and a byte at a time, which must agree.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue_fixtures.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/records_json.hpp"
#include "text/sha256.hpp"

namespace quillon {
namespace {
// Its own names, apart from the other catalogue tests' in a unity batch.
namespace layouts {

using catalogue_fixtures::kTenderHeader;
using catalogue_fixtures::kTenderRow;
using catalogue_fixtures::with;
using Json = nlohmann::json;

// Feeds small CSV texts to the catalogue reader and checks the tenders, faults and warnings that
// come back. A test builds its file as a string, by hand or with csv_file, and hands a table of
// cases to expect_cases when the file must load, or to expect_faults when it must be refused. Both
// go through read_csv, which calls read_once twice with different piece sizes and compares the
// results. read_once turns loaded records into JSON held in this struct, so a case can name just
// the fields it is about. The helpers keep no state between calls.
struct Read {
    std::vector<Json> tenders;
    std::vector<Json> auctions;
    // Filled when the load fails, and then the other three lists stay empty, since read_once
    // returns before it reaches them.
    std::vector<std::string> faults;
    std::vector<std::string> warnings;
};

// The piece is the number of bytes handed to the reader at a time. Tenders and auctions go through
// the program's own JSON writer and are parsed back, so a record written as malformed JSON makes
// Json::parse throw and fails the test as well.
Read read_once(const std::string& bytes, const ReaderOptions& options, std::size_t piece) {
    Read read;
    auto loaded = read_catalogue_bytes({{"f.csv", bytes}}, piece, options);
    if (!loaded) {
        // A failed load carries a list of errors, not one, and their order is kept because the
        // cases compare the whole list.
        for (const Error& fault : loaded.error()) read.faults.push_back(fault.message);
        return read;
    }
    for (const Tender& tender : loaded->tenders) {
        std::string out;
        append_direct(out, tender);
        read.tenders.push_back(Json::parse(out));
    }
    for (const BankAuction& auction : loaded->auctions) {
        std::string out;
        append_direct(out, auction);
        read.auctions.push_back(Json::parse(out));
    }
    read.warnings = loaded->warnings;
    return read;
}

// One file "f.csv" read as the plain load reads it.
Read read_csv(const std::string& bytes, const std::vector<FieldLabel>& given = {}) {
    const ReaderOptions options{given};
    // 65536 bytes is more than the files built here hold, so this read gets the file in one piece.
    Read whole = read_once(bytes, options, 1 << 16);
    // With one byte to a piece, a break falls inside quoted fields, between the two quotes of a
    // doubled quote, between \r and \n, and inside multi-byte characters. State the reader fails
    // to carry from one piece to the next shows up as a difference below.
    const Read cut = read_once(bytes, options, 1);
    EXPECT_EQ(cut.tenders, whole.tenders) << bytes;
    EXPECT_EQ(cut.faults, whole.faults) << bytes;
    EXPECT_EQ(cut.warnings, whole.warnings) << bytes;
    // Either result would do once the two agree. The file's bytes are printed with a mismatch
    // because the case's name is not known here.
    return whole;
}

// A field of a CSV row, quoted when it must be.
std::string csv_field(const std::string& text) {
    // Semicolons and tabs do not cause quoting, so a value such as Cereals;Pulses goes into a
    // comma file bare, and the reader has to keep it as one field.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        // A quote inside a quoted field is written twice: 4" pipe, long becomes "4"" pipe, long".
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// A header of these labels and one row of their values.
std::string csv_file(const std::vector<std::pair<std::string, std::string>>& columns) {
    std::string header;
    std::string row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        header += (i == 0 ? "" : ",") + csv_field(columns[i].first);
        row += (i == 0 ? "" : ",") + csv_field(columns[i].second);
    }
    return header + "\n" + row + "\n";
}

// The SHA-256 of a row's bytes, as an imported tender's verified_hash.
std::string digest(std::string_view row) { return to_hex(sha256(row)); }

// The members are filled by position, so a case that sets given must also write its warnings, as
// {} when it expects none. A Json list made up of pairs that start with a string becomes an
// object, which is how the nested braces in the tables turn into field names and values.
struct Case {
    const char* name;
    std::string file;
    std::vector<Json> tenders;  // each tender's fields that the case is about
    // Left out, this means the file must load with no warning at all, not that warnings go
    // unchecked.
    std::vector<std::string> warnings = {};
    std::vector<FieldLabel> given = {};
};

// The comparison is partial for tenders, where fields a case does not list are ignored, and exact
// for the number of tenders and for the warnings. A failed ASSERT returns from this helper, so the
// later cases of the same table do not run, while the calling test goes on to its next statement.
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Read read = read_csv(c.file, c.given);
        ASSERT_EQ(read.faults, std::vector<std::string>{}) << c.name;
        // Must come before the loop, which indexes read.tenders by the expected count.
        ASSERT_EQ(read.tenders.size(), c.tenders.size()) << c.name;
        for (std::size_t i = 0; i < c.tenders.size(); ++i) {
            for (const auto& [field, value] : c.tenders[i].items()) {
                // at() throws when the written tender lacks the field, so a misspelt name in a
                // case fails instead of passing. Numbers compare by value, so 1e7 matches whether
                // the writer put out 10000000 or a decimal form.
                EXPECT_EQ(read.tenders[i].at(field), value) << c.name << ": tender " << i << ", " << field;
            }
        }
        EXPECT_EQ(read.warnings, c.warnings) << c.name;
    }
}

struct FaultCase {
    const char* name;
    std::string file;
    std::vector<std::string> faults;
    std::vector<FieldLabel> given = {};
};

// Compares the full list of faults, so an extra fault fails a case as much as a missing one. An
// empty list of tenders and auctions confirms that a refused file yields no records.
void expect_faults(const std::vector<FaultCase>& cases) {
    for (const FaultCase& c : cases) {
        const Read read = read_csv(c.file, c.given);
        EXPECT_EQ(read.faults, c.faults) << c.name;
        EXPECT_TRUE(read.tenders.empty() && read.auctions.empty()) << c.name;
    }
}

TEST(CsvLayout, FlattenedOcdsFieldsAndTheirFallbacks) {
    // In the first case several columns could fill one field and the earlier choice wins: title
    // over description, buyer over procuring entity, locality over region. The second empties
    // those first choices, so the next column is taken row by row, not once for the header. The
    // portal is the ocid up to its second hyphen, ocds-f5kvwu from ocds-f5kvwu-2021_FCS_1. A
    // missing amount or closing date column counts as not given, while a missing EMD column adds
    // no warning. Labels match without regard to case, spaces or underscores, so
    // tender/tender_Period/endDate is found.
    expect_cases({
        {"every field from its first column",
         csv_file({{"ocid", "ocds-f5kvwu-2021_FCS_1"}, {"tender/id", "2021_FCS_1"}, {"tender/title", "Rice"},
                   {"tender/description", "Rice for NFSA"}, {"buyer/name", "Food Department"},
                   {"tender/procuringEntity/name", "Directorate"}, {"tender/value/amount", "1,00,00,000"},
                   {"tender/value/currency", "INR"}, {"tender/tenderPeriod/endDate", "2021-06-11T18:00:00+05:30"},
                   {"tender/items/0/classification/description", "Cereals"},
                   {"tender/mainProcurementCategory", "goods"}, {"tender/deliveryAddresses/0/locality", "Dhemaji"},
                   {"tender/deliveryAddresses/0/region", "Assam"}}),
         {{{"tender_id", "2021_FCS_1"}, {"title", "Rice"}, {"ministry_dept", "Food Department"},
           {"estimated_value_inr", 1e7}, {"emd_amount_inr", nullptr}, {"bid_end_date", "2021-06-11 18:00 IST"},
           {"category", "Cereals"}, {"location", "Dhemaji"}, {"portal", "ocds-f5kvwu"}}}},
        {"each field from the next column where the first is empty",
         csv_file({{"ocid", "ocds-f5kvwu-2021_FCS_1"}, {"tender/id", ""}, {"tender/title", ""},
                   {"tender/description", "Rice for NFSA"}, {"buyer/name", ""},
                   {"tender/procuringEntity/name", "Directorate"}, {"tender/value/amount", "5000"},
                   {"tender/items/0/classification/description", ""},
                   {"tender/items/classification/description", "Cereals;Pulses"},
                   {"tender/mainProcurementCategory", "goods"}, {"tender/deliveryAddresses/0/locality", ""},
                   {"tender/deliveryAddresses/0/region", "Assam"}}),
         {{{"tender_id", "ocds-f5kvwu-2021_FCS_1"}, {"title", "Rice for NFSA"}, {"ministry_dept", "Directorate"},
           {"category", "Cereals;Pulses"}, {"location", "Assam"}, {"estimated_value_inr", 5000.0}}},
         {"f.csv: 1 closing date not given"}},
        {"the last fallbacks, and the first columns missing",
         csv_file({{"tender/id", "T-1"}, {"tender/mainProcurementCategory", "works"},
                   {"tender/items/0/deliveryAddresses/0/locality", ""},
                   {"tender/items/0/deliveryAddresses/0/region", ""},
                   {"tender/items/0/deliveryLocation/address/locality", "Tezpur"}}),
         {{{"tender_id", "T-1"}, {"title", ""}, {"ministry_dept", ""}, {"category", "works"}, {"location", "Tezpur"},
           {"portal", ""}, {"estimated_value_inr", nullptr}, {"bid_end_date", nullptr}}},
         {"f.csv: 1 value not given; 1 closing date not given"}},
        {"rolled-up locations",
         csv_file({{"tender/id", "T-1"}, {"tender/items/deliveryAddresses/locality", "Jorhat"}}),
         {{{"location", "Jorhat"}}}, {"f.csv: 1 value not given; 1 closing date not given"}},
        {"labels in any case and spacing",
         csv_file({{"OCID", "ocds-9p2ahr-7"}, {" Tender/ Value/Amount", "Rs. 2.5 Crore"},
                   {"tender/tender_Period/endDate ", "19-07-2021"}}),
         {{{"tender_id", "ocds-9p2ahr-7"}, {"estimated_value_inr", 2.5e7}, {"bid_end_date", "2021-07-19 00:00 IST"},
           {"portal", "ocds-9p2ahr"}}}},
        {"an ocid without a publisher's prefix gives no portal",
         csv_file({{"ocid", "tender-2021-1"}}), {{{"tender_id", "tender-2021-1"}, {"portal", ""}}},
         {"f.csv: 1 value not given; 1 closing date not given"}},
    });
}

TEST(CsvLayout, OutsideValuesAreReadAndCounted) {
    // Varies just the three values under test. The columns stand in the same order as in the
    // header below.
    const auto ocds = [](const std::string& amount, const std::string& currency, const std::string& end) {
        return csv_file({{"tender/id", "T-1"}, {"tender/value/amount", amount}, {"tender/value/currency", currency},
                         {"tender/tenderPeriod/endDate", end}});
    };
    // Written by hand because csv_file makes one row, and the counting case needs four.
    const std::string header = "tender/id,tender/value/amount,tender/value/currency,tender/tenderPeriod/endDate\n";
    // An empty currency is taken as rupees, and an amount in another currency becomes null instead
    // of being converted. A time in UTC moves to IST, 10:00Z to 15:30, and a date that cannot be
    // read is kept as written. In the last case USD counts T-1 and T-4. T-2 has no amount, so it
    // counts as not given despite its currency. T-1 lacks a date, and T-2 (31 February) and T-3
    // (x) are unreadable. The counts are joined into one warning for the file.
    expect_cases({
        {"Indian grouping, an empty currency", ocds("61,01,400", "", "11-Jun-2021 06:00 PM"),
         {{{"estimated_value_inr", 6101400.0}, {"bid_end_date", "2021-06-11 18:00 IST"}}}},
        {"Western grouping, our own date form", ocds("6,096,470", "inr", "2026-11-20 15:00 IST"),
         {{{"estimated_value_inr", 6096470.0}, {"bid_end_date", "2026-11-20 15:00 IST"}}}},
        {"an amount not given", ocds("NA", "INR", "2017-05-31T10:00:00Z"),
         {{{"estimated_value_inr", nullptr}, {"bid_end_date", "2017-05-31 15:30 IST"}}}, {"f.csv: 1 value not given"}},
        {"another currency", ocds("120000", "MXN", "soon"),
         {{{"estimated_value_inr", nullptr}, {"bid_end_date", "soon"}}},
         {"f.csv: 1 value in MXN left unknown; 1 closing date unreadable"}},
        {"counts over the file",
         header + "T-1,1,USD,\nT-2,,USD,31-02-2021\nT-3,2,MXN,x\nT-4,3,USD,2021-01-01\n",
         {{{"estimated_value_inr", nullptr}, {"bid_end_date", nullptr}},
          {{"bid_end_date", "31-02-2021"}},
          {{"estimated_value_inr", nullptr}},
          {{"bid_end_date", "2021-01-01 00:00 IST"}}},
         {"f.csv: 2 values in USD left unknown; 1 value in MXN left unknown; 1 value not given; "
          "1 closing date not given; 2 closing dates unreadable"}},
    });
}

TEST(CsvLayout, PortalExportsFieldsAndTheirFallbacks) {
    // The portal comes from the header: a Bid No or Bid Number column gives GeM, even in the last
    // case, where that column is empty and the id comes from the reference number. The parts of an
    // organisation chain are joined with " / ", and a pincode follows the location or stands alone
    // without one. Amounts may carry words and marks: Rs 5 Lakh is 500000 and 5,000/- is 5000. NA
    // in the GeM row's EMD gives null but is not counted; its one warning is for the absent tender
    // value.
    expect_cases({
        {"an e-procurement portal's tenders",
         csv_file({{"Tender ID", "2021_PWD_1"}, {"Tender Reference Number", "PWD/12"}, {"Title", "Road repair"},
                   {"Organisation Chain", "Public Works||Roads Wing||Division 3"},
                   {"Tender Value in \xE2\x82\xB9", "12,34,567.50"}, {"EMD Amount in \xE2\x82\xB9", "24,700"},
                   {"Bid Submission Closing Date", "11-Jun-2021 06:00 PM"}, {"Tender Category", "Works"},
                   {"Location", "Jaipur"}, {"Pincode", "302001"}}),
         {{{"tender_id", "2021_PWD_1"}, {"title", "Road repair"},
           {"ministry_dept", "Public Works / Roads Wing / Division 3"}, {"estimated_value_inr", 1234567.5},
           {"emd_amount_inr", 24700.0}, {"bid_end_date", "2021-06-11 18:00 IST"}, {"category", "Works"},
           {"location", "Jaipur, 302001"}, {"portal", ""}}}},
        {"GeM's bids",
         csv_file({{"Bid No", "GEM/2021/B/1"}, {"Items", "Laptops"}, {"Department", "Ministry of Defence"},
                   {"EMD Amount", "NA"}, {"End Date", "19/07/2021"}, {"Product Category", "Computers"}}),
         {{{"tender_id", "GEM/2021/B/1"}, {"title", "Laptops"}, {"ministry_dept", "Ministry of Defence"},
           {"estimated_value_inr", nullptr}, {"emd_amount_inr", nullptr}, {"bid_end_date", "2021-07-19 00:00 IST"},
           {"category", "Computers"}, {"location", ""}, {"portal", "GeM"}}},
         {"f.csv: 1 value not given"}},
        {"the fallbacks",
         csv_file({{"Tender ID", ""}, {"tender_externalreference", "REF-9"}, {"Title", ""},
                   {"tender_title", "Desks"}, {"Organisation Chain", ""}, {"Organisation Name", "Education"},
                   {"Tender Value in", ""}, {"tender_value", "Rs 5 Lakh"}, {"EMD", "5,000/-"},
                   {"Bid Submission End Date", ""}, {"Closing Date", "2021-07-19 10:00"}, {"Product Category", ""},
                   {"Tender Category", "Goods"}, {"Pincode", "781001"}}),
         {{{"tender_id", "REF-9"}, {"title", "Desks"}, {"ministry_dept", "Education"},
           {"estimated_value_inr", 500000.0}, {"emd_amount_inr", 5000.0}, {"bid_end_date", "2021-07-19 10:00 IST"},
           {"category", "Goods"}, {"location", "781001"}}}},
        {"the id and department last in their lists",
         csv_file({{"Bid Number", ""}, {"Tender Reference Number", "R-1"}, {"Work Description", "Drains"},
                   {"Department Name And Address", "Jal Board, Delhi"}}),
         {{{"tender_id", "R-1"}, {"title", "Drains"}, {"ministry_dept", "Jal Board, Delhi"}, {"portal", "GeM"}}},
         {"f.csv: 1 value not given; 1 closing date not given"}},
    });
}

TEST(CsvLayout, TheUserNamesColumnsWithField) {
    // The bid opening date and the EMD are columns that the flattened OCDS layout does not read by
    // itself, so they reach a tender just when a case names them.
    const std::string ocds = csv_file({{"ocid", "ocds-x-1"}, {"tender/title", "Rice"}, {"tender/bidOpening/date",
                                       "09-Jul-2021 02:30 PM"}, {"EMD", "1,000"}, {"tender/value/amount", "7"}});
    // Each pair is our field's name, then the file's label, matched as loosely as the built-in
    // labels. Where title is given twice, the ocid column wins because it comes later. Naming a
    // column for tender_id lets a header of unknown labels load at all, and its rows are hashed as
    // imported ones, quotes included. In our own layout the fields not named keep their usual
    // reading: the date stays 2026-12-01 with no time added, and verified_hash is the file's ab12,
    // not a digest.
    expect_cases({
        {"a closing date and an EMD for flattened OCDS", ocds,
         {{{"bid_end_date", "2021-07-09 14:30 IST"}, {"emd_amount_inr", 1000.0}, {"title", "Rice"}}}, {},
         {{"bid_end_date", "Tender/ BidOpening/Date"}, {"emd_amount_inr", "emd"}}},
        {"in place of a field found, the later for the same field winning", ocds,
         {{{"title", "ocds-x-1"}, {"estimated_value_inr", 1000.0}}}, {"f.csv: 1 closing date not given"},
         {{"title", "tender/bidOpening/date"}, {"estimated_value_inr", "EMD"}, {"title", "ocid"}}},
        {"a layout of the user's own",
         "Ref;Name;Amount;Due\n\"A-1\";Pumps;1,00,000;01-12-2026\nA-2;Pipes;;\n",
         {{{"tender_id", "A-1"}, {"title", "Pumps"}, {"estimated_value_inr", 100000.0},
           {"bid_end_date", "2026-12-01 00:00 IST"}, {"ministry_dept", ""}, {"emd_amount_inr", nullptr},
           {"portal", ""}, {"verified_hash", digest("\"A-1\";Pumps;1,00,000;01-12-2026")}},
          {{"tender_id", "A-2"}, {"estimated_value_inr", nullptr}, {"bid_end_date", nullptr}}},
         {"f.csv: 1 value not given; 1 closing date not given"},
         {{"tender_id", "ref"}, {"title", "Name"}, {"estimated_value_inr", "AMOUNT"}, {"bid_end_date", "Due"}}},
        {"our own layout: the user's columns read as outside values, a missing one given",
         with(with(kTenderHeader, ",location", ",Place"), "\n", ",Value\n") +
             with(kTenderRow, "\n", ",\"10,00,000\"\n"),
         {{{"location", "Jaipur"}, {"estimated_value_inr", 1e6}, {"emd_amount_inr", 20000.5},
           {"bid_end_date", "2026-12-01"}, {"verified_hash", "ab12"}}},
         {},
         {{"location", "place"}, {"estimated_value_inr", "value"}}},
    });
    expect_faults({
        {"a label the header does not have", ocds, {R"(f.csv:1: the header has no column "Closing" (--field bid_end_date=Closing))"},
         {{"bid_end_date", "Closing"}}},
        {"a label our own header does not have", kTenderHeader + kTenderRow,
         {R"(f.csv:1: the header has no column "Place" (--field location=Place))"}, {{"location", "Place"}}},
        {"an empty label", ocds, {R"(f.csv:1: the header has no column "" (--field title=))"}, {{"title", ""}}},
        {"a user's amount that is no amount", "Ref,Amount\nA-1,about ten lakh\n",
         {R"(f.csv:2: column "Amount": "about ten lakh" is not an amount)"},
         {{"tender_id", "Ref"}, {"estimated_value_inr", "Amount"}}},
        {"labels without an id", "Ref,Name\nA-1,x\n",
         {R"(f.csv:1: the header names none of "tender_id" or "property_id" (our own layout), "ocid" or )"
          R"("tender/id" (flattened OCDS), "Tender ID", "Tender Reference Number", "tender_externalreference", )"
          R"("Bid No" or "Bid Number" (a portal's export); name the columns with --field NAME=LABEL)"},
         {{"title", "Name"}}},
    });
}

TEST(CsvLayout, FaultsOfOutsideLayouts) {
    // An amount that cannot be read refuses the file, unlike an unreadable closing date, which is
    // a warning. The two title labels differ as text but are the same once case and spaces are
    // ignored, and the message shows the second as written. An empty id is a fault when both
    // tender/id and ocid are empty in the row. The byte 0x96 on its own is not valid UTF-8, so it
    // stands for text saved in another encoding.
    expect_faults({
        {"an amount that is no amount",
         csv_file({{"Tender ID", "T-1"}, {"Tender Value in \xE2\x82\xB9", "about ten lakh"}}),
         {"f.csv:2: column \"Tender Value in \xE2\x82\xB9\": \"about ten lakh\" is not an amount"}},
        {"an EMD that is no amount", csv_file({{"Bid No", "B-1"}, {"EMD Amount", "-500"}}),
         {R"(f.csv:2: column "EMD Amount": "-500" is not an amount)"}},
        {"a label read given twice", "tender/id,tender/title,Tender/ Title\nT-1,a,b\n",
         {R"(f.csv:1: the header names "Tender/ Title" twice)"}},
        {"no id in a row", "tender/id,ocid,tender/title\n,,Rice\n", {R"(f.csv:2: "tender_id" is empty)"}},
        {"a field read that is not UTF-8", csv_file({{"Tender ID", "T-1"}, {"Title", "Road \x96 repair"}}),
         {"f.csv:2: not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code "
          "page)"}},
        {"a header that is not UTF-8", "Tender ID,Title \x96\nT-1,x\n",
         {"f.csv:1: not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code "
          "page)"}},
    });
    // A column not read may hold what it likes: only the fields kept must be UTF-8.
    expect_cases({{"a column not read in a Windows code page",
                   csv_file({{"Tender ID", "T-1"}, {"Notes", "\x96"}}), {{{"tender_id", "T-1"}}},
                   {"f.csv: 1 value not given; 1 closing date not given"}}});
}

// An imported row's digest is of its own bytes in the file, quotes and
// inner line breaks as written, without the line break that ends it.
TEST(CsvLayout, AnImportedRowsHashIsItsOwnBytes) {
    // The first row has doubled quotes and a line break inside a field, the second ends in an
    // empty field, and the third holds a two-byte character. Hashing the decoded fields instead of
    // the raw bytes would give another digest for the first.
    const std::string rows[] = {"T-1,\"Roads, \"\"Phase 2\"\"\r\nand drains\",x", "T-2,Plain,", "T-3,\xc3\xa9,z"};
    // The rows end in three ways, with \r\n, with \n, and with the end of the file, and none of
    // these may enter a digest. A \r left on the first row would change its hash.
    const Read read = read_csv("tender/id,tender/title,other\r\n" + rows[0] + "\r\n" + rows[1] + "\n" + rows[2]);
    ASSERT_EQ(read.faults, std::vector<std::string>{});
    ASSERT_EQ(read.tenders.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read.tenders[i].at("verified_hash"), digest(rows[i])) << i;
    // The hash covers the raw bytes while the title is decoded: the doubled quotes become single
    // ones, and the inner \r\n is kept.
    EXPECT_EQ(read.tenders[0].at("title"), "Roads, \"Phase 2\"\r\nand drains");
}

TEST(CsvLayout, OurOwnLayoutTakesWhatSpreadsheetsLeave) {
    // Header and row without their line breaks, so that a case can add columns before ending the
    // line.
    const std::string header = with(kTenderHeader, "\n", "");
    const std::string row = with(kTenderRow, "\n", "");
    const std::string semicolons = "tender_id;title;ministry_dept;estimated_value_inr;emd_amount_inr;bid_end_date;"
                                   "category;location;portal;verified_hash\n";
    // The same ten labels with tabs between them, made from the semicolon header so the two cannot
    // drift apart.
    std::string tabs = semicolons;
    for (char& c : tabs) c = c == ';' ? '\t' : c;
    // What the fixture's row must give when nothing in it is changed. Cases that alter just the
    // layout around that row expect this same tender.
    const Json as_written = {{"tender_id", "T-1"}, {"title", "Solar Pumps"}, {"estimated_value_inr", 1e6},
                             {"bid_end_date", "2026-12-01"}, {"portal", "GeM"}, {"verified_hash", "ab12"}};
    // With two empty columns after the ten labels, a row may have 12 fields or 10. Rows whose
    // fields are all empty are skipped whatever their width, even above the header. The quoted
    // label holds 11 semicolons against the 10 commas that part the columns, so a plain count
    // would pick the wrong separator. A missing verified_hash stays empty, as digests belong to
    // imported rows. An empty EMD becomes null without a warning, and the spaces around an id are
    // kept.
    expect_cases({
        {"labels in any case, spaces around them",
         " Tender_ID ,TITLE,Ministry_Dept,estimated_value_INR,emd_amount_inr,bid_end_date,category,location,"
         "Portal, verified_hash \n" + kTenderRow,
         {as_written}},
        {"no portal and no verified_hash", with(kTenderHeader, ",portal,verified_hash", "") + "T-1,t,m,1,2,d,c,l\n",
         {{{"portal", ""}, {"verified_hash", ""}}}},
        {"empty columns at the header's end; rows with them or without",
         header + ",,\n" + row + ",,\n" + with(row, "T-1", "T-2") + "\n",
         {as_written, {{"tender_id", "T-2"}}}},
        {"rows of empty fields, above the header too",
         ",,,\n\n" + kTenderHeader + ",,,,,,,,,\n" + kTenderRow + ",,,,,,,,,\r\n,\n",
         {as_written}},
        {"semicolons", semicolons + "T-1;\"Solar; Pumps\";MNRE;1000000;20000.5;2026-12-01;Solar;Jaipur, RJ;GeM;ab12\n",
         {{{"title", "Solar; Pumps"}, {"location", "Jaipur, RJ"}}}},
        {"tabs", tabs + "T-1\tSolar, Pumps\tMNRE\t1\t2\td\tc\tl\tp\th\n",
         {{{"title", "Solar, Pumps"}, {"verified_hash", "h"}}}},
        {"separators in quoted labels do not count", "\"a;b;c;d;e;f;g;h;i;j;k;l\"," + kTenderHeader + "x;y," +
             kTenderRow,
         {{{"tender_id", "T-1"}}}},
        {"a quote inside an unquoted field", kTenderHeader + with(kTenderRow, "Solar Pumps", "Supply of 4\" PVC pipes"),
         {{{"title", "Supply of 4\" PVC pipes"}}}},
        {"values as written: a date not read, an id with spaces, an empty amount unknown",
         kTenderHeader + with(with(with(kTenderRow, "2026-12-01", "11-Jun-2021 06:00 PM"), "T-1", " T-1 "), "20000.5", ""),
         {{{"tender_id", " T-1 "}, {"bid_end_date", "11-Jun-2021 06:00 PM"}, {"emd_amount_inr", nullptr}}}},
    });
}

TEST(CsvLayout, FaultsThatStayInOurOwnLayout) {
    // An auction file is told by property_id, and its columns are separate from a tender's.
    const std::string auctions = "property_id,bank_name,asset_type,reserve_price_inr,emd_inr,auction_date,city,"
                                 "discount_vs_market\n";
    // Loose matching of labels also finds more duplicates: Title and title clash. The row of 11
    // fields fits neither width, 12 with the empty columns or 10 without. An empty emd_inr is
    // refused for an auction, though a tender's empty EMD loads as null. Grouped digits such as
    // 10,00,000 are refused here, though the outside layouts take them. A quote inside an unquoted
    // field is plain text, but text after a closing quote is a fault.
    expect_faults({
        {"a label twice in another case", with(kTenderHeader, "\n", ",Title\n") + kTenderRow,
         {R"(f.csv:1: the header names "Title" twice)"}},
        {"a label twice with spaces around", with(kTenderHeader, "\n", ", title \n") + kTenderRow,
         {R"(f.csv:1: the header names "title" twice)"}},
        {"a row of neither width", with(kTenderHeader, "\n", ",,\n") + with(kTenderRow, "\n", ",\n"),
         {"f.csv:2: the row has 11 fields; the header has 12, or 10 without the empty columns at its end"}},
        {"an auction's money is never unknown, and keeps its fault", auctions + "P-1,SBI,Flat,5e6,,d,Pune,20%\n",
         {R"(f.csv:2: "emd_inr" is not a plain decimal number (no separators or currency sign): "")"}},
        {"our own money is plain", kTenderHeader + with(kTenderRow, "1000000", "\"10,00,000\""),
         {R"(f.csv:2: "estimated_value_inr" is not a plain decimal number (no separators or currency sign): )"
          R"("10,00,000")"}},
        {"text after a closing quote", kTenderHeader + with(kTenderRow, "Solar Pumps", "\"Solar\" Pumps"),
         {"f.csv:2: text after the closing quote of a field"}},
    });
    // A bank auction's file takes no --field: its fields have names of their own.
    const Read read = read_csv(auctions + "P-1,SBI,Flat,5e6,5e5,d,Pune,20%\n", {{"title", "Nowhere"}});
    EXPECT_EQ(read.faults, std::vector<std::string>{});
    EXPECT_EQ(read.auctions.size(), 1U);
}

}  // namespace layouts
}  // namespace
}  // namespace quillon
