/*
 * Runs tables of cases through the GST code: first the checks on a single value (GSTINs, document
 * numbers, rupee amounts), then the two readers, then the reconciliation that takes what both
 * readers return. Small helpers build a purchase register as CSV and a 2B statement as JSON, so
 * the pairing tests go through real parsing and a change in a reader can fail them too. Each loop
 * prints the input or the case's name on failure, as all rows of a table share the same
 * assertions. The fault tests compare message text, so rewording a message means changing the
 * table.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/gst/documents.hpp"
#include "engine/gst/gstin.hpp"
#include "engine/gst/gstr2b.hpp"
#include "engine/gst/purchase_register.hpp"
#include "engine/gst/reconciliation.hpp"

namespace quillon::gst {
namespace {

// Check characters worked out by hand from the base-36 rule, and GSTINs
// each broken in one place.
TEST(Gstin, ChecksStateCodePanAndCheckCharacter) {
    // An empty second string means the GSTIN is good. For the first one, the weighted base-36
    // digits of its 14 leading characters add up to 221; 221 mod 36 is 5, and 36 - 5 = 31 is V.
    // The rows with a bad state code, PAN or registration number keep that V although it no longer
    // fits, so they also require those faults to be reported ahead of the check character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"27AAPFU0939F1ZV", ""},
        {"29AAGCB7383J1Z4", ""},
        {"01AABCE2207R1ZV", ""},
        {"01AABCE2207R1Z5", "a wrong check character"},
        {"16DEFPS8555D1Z7", "a wrong check character"},
        {"27AAPFU0939F1Z", "not 15 characters"},
        {"27aapfu0939f1zv", "a character other than a capital letter or a digit"},
        {"00AAPFU0939F1ZV", "no such state code"},
        {"39AAPFU0939F1ZV", "no such state code"},
        {"AAAAPFU0939F1ZV", "no state code"},
        {"27AAPF10939F1ZV", "no PAN inside it"},
        {"27AAPFU0939F0ZV", "registration number 0"},
    };
    for (const auto& [gstin, fault] : cases) {
        const auto found = gstin_fault(gstin);
        EXPECT_EQ(found ? std::string(*found) : std::string(), fault) << gstin;
    }
}

TEST(DocumentNumber, NormalisesCaseSeparatorsYearsAndLeadingZeros) {
    // A year goes only when it is a separate part and its two years follow each other:
    // INV/2023-24/0042 loses 2023-24, then the zeros before 42. Zeros go from the front of a run
    // of digits and never from its end, so S0080 gives S80, and a run of nothing but zeros keeps
    // one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"inv-42", "INV42"},
        {"INV/2023-24/0042", "INV42"},
        {"INV/2023-2024/42", "INV42"},
        {"INV/23-24/42", "INV42"},
        {"INV/2324/42", "INV42"},
        {"2324/42", "42"},
        {"INV 0042", "INV42"},
        {"A.B_C\\D-1", "ABCD1"},
        {"INV/2023-25/42", "INV20232542"},  // not two years in a row
        {"INV2324", "INV2324"},              // not a part of its own
        {"2023-24", "202324"},               // a year and nothing else keeps it
        {"000", "0"},
        {"S0080", "S80"},
    };
    for (const auto& [number, normalised] : cases) EXPECT_EQ(normalise_number(number), normalised) << number;
}

TEST(DocumentNumber, TellsWhyTwoNumbersMayBeOne) {
    // The pairs are already in normalised form. A character added (AB1234, AB12345) counts as one
    // that differs, just like one replaced, while a swap of neighbours has its own reason although
    // two positions differ.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"INV42", "GST42", "the same digits with other letters"},
        {"AB1234", "AB1243", "two characters swapped"},
        {"AB1234", "AB12345", "one character differs"},
        {"AB1234", "AB1274", "one character differs"},
        {"AB12", "CD34", ""},
        {"ABC", "ABD", ""},  // too short to guess at
    };
    for (const auto& [a, b, why] : cases) {
        const auto found = similar_numbers(a, b);
        EXPECT_EQ(found ? std::string(*found) : std::string(), why) << a << " " << b;
    }
}

TEST(Paise, ReadsRupeesExactlyWithoutFloatingPoint) {
    // Values are in paise, and a third decimal rounds: 12.345 gives 1235, and 42.999 carries over
    // to 4300. Commas may group in the Indian or the Western way, but 1,0,0 is neither. The upper
    // bound is 1000000000000000 rupees; one rupee more gives no value instead of an overflow.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1,00,00,000.05", 1000000005}, {"7,124,794.09", 712479409}, {"0.1", 10}, {"12.345", 1235},
        {"-400", -40000},           {"Rs. 5,000/-", 500000},    {"₹2.5", 250},  {"92233720368547.75", 9223372036854775},
        {"1,0,0", std::nullopt},    {"2.5 Cr", std::nullopt},   {"8.5e7", std::nullopt}, {"abc", std::nullopt},
        // Plain digits take a shorter way; both must agree where it ends.
        {"1000000000000000", 100000000000000000}, {"1000000000000001", std::nullopt},
        {"00000000000000000042.999", 4300},        {"12.3456789012345678901234567", 1235},
        {"99999999999999999999.5", std::nullopt}, {" -12.5 ", -1250},                        {"5.", std::nullopt},  {".5", std::nullopt},
    };
    for (const auto& [text, paise] : cases) EXPECT_EQ(read_paise(text), paise) << text;
}

// Nine columns, so a row needs eight commas; the rows below end in a comma to leave Type empty.
constexpr std::string_view kHeader = "GSTIN of Supplier,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Cess,Type\n";

std::vector<Document> books(std::string rows) {
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. On a fault the test is marked failed and goes on with an empty list.
    auto read = read_purchase_register(std::string(kHeader) + rows, "books.csv");
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().front().message);
    return read ? *read : std::vector<Document>{};
}

std::string statement_json(std::string b2b_invoices) {
    // The supplier is fixed, so a case that needs another GSTIN has to vary it on the register
    // side. The closing brackets below must mirror the ones opened here.
    return R"({"data":{"gstin":"27AAPFU0939F1ZV","rtnprd":"042024","docdata":{"b2b":[{"ctin":"29AAGCB7383J1Z4","trdnm":"B","inv":[)" +
           b2b_invoices + "]}]}}}";
}

Statement statement(std::string b2b_invoices) {
    auto read = read_gstr2b(statement_json(std::move(b2b_invoices)), "2b.json");
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
    return read ? *read : Statement{};
}

std::string invoice(std::string_view number, std::string_view date, std::string_view taxable, std::string_view igst) {
    // Doubled braces are literal ones to fmt. The amounts go in without quotes because the reader
    // refuses a quoted number. Credit is marked as available, so a test of the opposite has to
    // write its own JSON.
    return fmt::format(R"({{"inum":"{}","dt":"{}","val":1,"rev":"N","itcavl":"Y","items":[{{"txval":{},"igst":{},"cgst":0,"sgst":0,"cess":0}}]}})",
                       number, date, taxable, igst);
}

struct PairCase {
    std::string name;
    std::string register_row;  // after the header
    std::string invoice;       // in the 2B's b2b
    Category category;
    // Looked for as a part of the joined reasons; an empty string is found in any text, so such a
    // case checks the category alone.
    std::string reason;  // a reason the finding gives, if any
};

// One register document against one 2B document, for each rule and at the
// bounds of the tolerance (Rs 1) and the window (10 days).
TEST(Reconcile, PairsEachDocumentByTheRules) {
    const std::string gstin = "29AAGCB7383J1Z4";
    // The second case differs by exactly Rs 1 in both taxable value and IGST and lies 45 days
    // apart, yet matches: the window does not limit documents whose number and amounts agree. Once
    // the amounts differ by 1.01 it does, with 10 days still a mismatch and 11 days no pair. The
    // financial year turns on 1 April, so 31-03 and 01-04 stay apart although they are one day
    // from each other.
    const std::vector<PairCase> cases = {
        {"exact", gstin + ",INV/001,05-04-2024,1000,180,0,0,0,\n", invoice("INV1", "05-04-2024", "1000", "180"),
         Category::matched, ""},
        {"exact within Rs 1", gstin + ",INV-1,05-04-2024,1001.00,180,0,0,0,\n", invoice("inv1", "20-05-2024", "1000", "179"),
         Category::matched, ""},
        {"a paisa beyond Rs 1", gstin + ",INV1,05-04-2024,1001.01,180,0,0,0,\n", invoice("INV1", "15-04-2024", "1000", "180"),
         Category::mismatch, "taxable differs by 1.01"},
        {"mismatch 11 days apart", gstin + ",INV1,05-04-2024,1100,180,0,0,0,\n", invoice("INV1", "16-04-2024", "1000", "180"),
         Category::missing_in_2b, ""},
        {"another financial year", gstin + ",INV1,31-03-2024,1000,180,0,0,0,\n", invoice("INV1", "01-04-2024", "1000", "180"),
         Category::missing_in_2b, ""},
        {"suggested: digits alike", gstin + ",GST/77,05-04-2024,1000,180,0,0,0,\n", invoice("INV77", "06-04-2024", "1000", "180"),
         Category::suggested, "the same digits with other letters"},
        {"suggested at 10 days", gstin + ",AB1234,05-04-2024,1000,180,0,0,0,\n", invoice("AB1243", "15-04-2024", "1000", "180"),
         Category::suggested, "two characters swapped"},
        {"other GSTIN, same PAN", "27AAGCB7383J1Z8,INV1,05-04-2024,1000,180,0,0,0,\n", invoice("INV1", "05-04-2024", "1000", "180"),
         Category::other_gstin, "the same PAN"},
        {"a credit note is no invoice", gstin + ",INV1,05-04-2024,-1000,-180,0,0,0,credit note\n",
         invoice("INV1", "05-04-2024", "1000", "180"), Category::missing_in_2b, ""},
    };
    for (const PairCase& c : cases) {
        const Reconciliation r = reconcile(books(c.register_row), statement(c.invoice), Settings{});
        // Totals are indexed by the value of the category. Only the expected category is counted
        // here, so a case says nothing about what else the run reports.
        const auto count = r.totals[static_cast<std::size_t>(c.category)].count;
        EXPECT_EQ(count, 1u) << c.name;
        // A clean match is counted but leaves no finding, so there is no front() to look at.
        if (c.category == Category::matched) {
            EXPECT_TRUE(r.findings.empty()) << c.name;
            continue;
        }
        // Stops the whole test, not just this case, since front() on an empty vector is undefined.
        ASSERT_FALSE(r.findings.empty()) << c.name;
        std::string reasons;
        for (const std::string& reason : r.findings.front().reasons) reasons += reason + "; ";
        EXPECT_EQ(r.findings.front().category, c.category) << c.name << ": " << reasons;
        EXPECT_NE(reasons.find(c.reason), std::string::npos) << c.name << ": " << reasons;
    }
}

TEST(Reconcile, ReportsDuplicatesAmendmentsAndWhatCreditIsNotAvailable) {
    const std::string gstin = "29AAGCB7383J1Z4";
    // Lines of one invoice follow each other and add up; the same number
    // further down is a duplicate.
    const std::vector<Document> register_documents = books(gstin + ",INV1,05-04-2024,600,108,0,0,0,\n" + gstin +
                                                          ",INV1,05-04-2024,400,72,0,0,0,\n" + gstin +
                                                          ",INV2,05-04-2024,10,1,0,0,0,\n" + gstin +
                                                          ",inv/1,05-04-2024,1000,180,0,0,0,\n");
    // Four rows become three documents: the two adjoining INV1 rows merge into 600 + 400 = 1000
    // rupees, while inv/1, the same number once normalised, stays separate because INV2 stands
    // between.
    ASSERT_EQ(register_documents.size(), 3u);
    EXPECT_EQ(register_documents[0].amounts[taxable], 100000);
    // INV2A names INV2 as its original and has no credit available. The original carries IGST 2
    // against 1 in the books, within the tolerance, so if the amendment failed to replace it, INV2
    // would match and the count of matches would be 2.
    const std::string text = R"({"data":{"docdata":{"b2b":[{"ctin":"29AAGCB7383J1Z4","inv":[)" +
                             invoice("INV1", "05-04-2024", "1000", "180") + "," +
                             invoice("INV2", "05-04-2024", "10", "2") + R"(]}],"b2ba":[{"ctin":"29AAGCB7383J1Z4","inv":[{"oinum":"INV2","oidt":"05-04-2024","inum":"INV2A","dt":"05-04-2024","itcavl":"N","rsn":"P","items":[{"txval":10,"igst":1}]}]}]}}})";
    auto read = read_gstr2b(text, "2b.json");
    // The streamed message is evaluated only on failure, so error() is not touched when the read
    // succeeded.
    ASSERT_TRUE(read.has_value()) << read.error().message;
    const Reconciliation r = reconcile(register_documents, *read, Settings{});
    // Categories overlap: INV2A alone counts as an amendment, as a suggestion and as unavailable
    // credit, so the totals need not add up to the number of documents.
    const auto count = [&](Category c) { return r.totals[static_cast<std::size_t>(c)].count; };
    EXPECT_EQ(count(Category::matched), 1u);
    EXPECT_EQ(count(Category::duplicate_in_books), 1u);
    EXPECT_EQ(count(Category::amendment), 1u);
    EXPECT_EQ(count(Category::suggested), 1u);  // INV2 against the amended INV2A
    EXPECT_EQ(count(Category::itc_unavailable), 1u);
    EXPECT_EQ(count(Category::missing_in_books), 0u);  // the original INV2 was replaced
}

struct FaultCase {
    std::string name;
    std::string text;
    // The whole message for the 2B reader, but only its beginning for the register reader.
    std::string fault;
};

TEST(Gstr2b, NamesThePathOfEachFault) {
    // Left open inside the inv array; each case that uses it supplies one invoice and then closes
    // every bracket. The other cases write their own text, as their fault lies further out.
    const std::string head = R"({"data":{"docdata":{"b2b":[{"ctin":"29AAGCB7383J1Z4","inv":[)";
    const std::vector<FaultCase> cases = {
        {"date", head + R"({"inum":"1","dt":"31-02-2024"}]}]}}})", R"(2b.json: data.docdata.b2b[0].inv[0].dt: "31-02-2024" is not a date)"},
        {"amount", head + R"({"inum":"1","dt":"01-02-2024","items":[{"txval":"10"}]}]}]}}})",
         R"(2b.json: data.docdata.b2b[0].inv[0].items[0].txval: "10" is not a number)"},
        {"no number", head + R"({"dt":"01-02-2024"}]}]}}})", "2b.json: data.docdata.b2b[0].inv[0]: missing its number"},
        {"section type", R"({"data":{"docdata":{"b2b":{}}}})", "2b.json: data.docdata.b2b: not an array"},
        {"no ctin", R"({"data":{"docdata":{"cdnr":[{"nt":[]}]}}})", "2b.json: data.docdata.cdnr[0]: missing member \"ctin\""},
        {"no data", R"({"chksum":"x"})", "2b.json: data: missing"},
        {"not JSON", R"({"data":)", "2b.json: not a JSON text"},
    };
    for (const FaultCase& c : cases) {
        const auto read = read_gstr2b(c.text, "2b.json");
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error().message, c.fault) << c.name;
    }
}

TEST(PurchaseRegister, TellsEachFaultByLineAndKeepsNothing) {
    const std::vector<FaultCase> cases = {
        {"gstin", std::string(kHeader) + "29AAGCB7383J1Z5,1,05-04-2024,1,0,0,0,0,\n",
         R"(books.csv:2: column "GSTIN of Supplier": "29AAGCB7383J1Z5" is not a GSTIN: a wrong check character)"},
        {"date", std::string(kHeader) + "29AAGCB7383J1Z4,1,31/02/2024,1,0,0,0,0,\n",
         R"(books.csv:2: column "Invoice Date": "31/02/2024" is not a date)"},
        {"money", std::string(kHeader) + "29AAGCB7383J1Z4,1,05-04-2024,1.2.3,0,0,0,0,\n",
         R"(books.csv:2: column "Taxable Value": "1.2.3" is not an amount of rupees)"},
        {"width", std::string(kHeader) + "29AAGCB7383J1Z4,1\n", "books.csv:2: 2 fields where the header has 9"},
        {"column", "Invoice No,Invoice Date\n", "books.csv:1: no column for the gstin"},
    };
    for (const FaultCase& c : cases) {
        const auto read = read_purchase_register(c.text, "books.csv");
        ASSERT_FALSE(read.has_value()) << c.name;
        // Looks at the first fault only and compares as many characters as the case gives, so a
        // message may go on after that.
        EXPECT_EQ(read.error().front().message.substr(0, c.fault.size()), c.fault) << c.name;
    }
    std::string many(kHeader);
    // Only the GSTIN is bad, so each row yields one fault. With 25 faults and 5 left over, 20 are
    // shown before the closing summary; changing kShownFaults means changing the 25 or the 5 as
    // well.
    for (int k = 0; k < 25; ++k) many += "x,1,05-04-2024,1,0,0,0,0,\n";
    const auto read = read_purchase_register(many, "books.csv");
    ASSERT_FALSE(read.has_value());
    ASSERT_EQ(read.error().size(), kShownFaults + 1);
    EXPECT_EQ(read.error().back().message, "books.csv: 5 more faults");
}

TEST(PurchaseRegister, ReadsOtherLabelsThroughField) {
    // The map goes from field name to the label in this header. IGST, CGST and SGST are not in it
    // and are found by their usual labels, and the register reads without a Cess or Type column.
    // The quotes keep the commas of 1,00,000 inside one field.
    const auto read = read_purchase_register("Party,No,On,Value,IGST,CGST,SGST\n29AAGCB7383J1Z4,7,2024-04-05,\"1,00,000\",0,9,9\n",
                                             "books.csv", {{"gstin", "Party"}, {"number", "No"}, {"date", "On"}, {"taxable", "Value"}});
    ASSERT_TRUE(read.has_value()) << read.error().front().message;
    EXPECT_EQ(read->front().amounts[taxable], 10000000);
    // The date was read as year-month-day and is written back as day-month-year, which shows that
    // the day and the month were not swapped.
    EXPECT_EQ(day_text(read->front().day), "05-04-2024");
}

}  // namespace
}  // namespace quillon::gst
