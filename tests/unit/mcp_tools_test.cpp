// Under ThreadSanitizer (tests/CMakeLists.txt): a dispatch answered by the audit log's flush
// thread.
// tsan: McpTools.APhoneThatIsNotAStringIsRefusedOnlyWhenAlertsAreLogged
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/audit/log_writer.hpp"
#include "engine/core/engine.hpp"
#include "engine/records_json.hpp"
#include "mcp/tools.hpp"
#include "support/json_reference.hpp"
#include "support/mcp.hpp"
#include "support/spine.hpp"
#include "text/json_tree.hpp"
#include "support/scratch.hpp"

namespace quillon::mcp {
namespace {

using nlohmann::json;
using testing_support::call_tool;

// A fixture with domain verbs: call a tool the way a client's params read.
class McpTools : public testing::Test {
protected:
    // The result as written, byte for byte.
    std::string call_text(const std::string& params_text) {
        // EXPECT rather than ASSERT, which can't be used in a function that returns a value. After
        // bad input the call goes on with null params, which the tools answer as an unknown tool,
        // so the test fails without crashing.
        const auto params = testing_support::parse_json(params_text);
        EXPECT_TRUE(params.has_value()) << params_text;
        return call_tool(*engine_, params.value_or(json()));
    }
    // The result read back, for its members.
    json call(const std::string& params_text) {
        const std::string text = call_text(params_text);
        const auto result = testing_support::parse_json(text);
        EXPECT_TRUE(result.has_value()) << text;
        return result.value_or(json());
    }
    // The payload that the one text content item carries, parsed back.
    json payload(const json& result) {
        // Expects a single content item, so this helper suits answers that fit one page. A list
        // that was cut carries a second item and would fail here. The item's text is itself JSON,
        // hence the second parse.
        EXPECT_EQ(result.at("content").size(), 1u);
        EXPECT_EQ(result.at("content").at(0).at("type"), "text");
        const auto value = testing_support::parse_json(result.at("content").at(0).at("text").get<std::string>());
        EXPECT_TRUE(value.has_value());
        return value.value_or(json());
    }
    // Rows in the engine's audit spine. The tests compare it before and after dispatches to see
    // which of them left a record.
    std::size_t spine_length() { return list_rows(*engine_->audit_spine).size(); }

    // Google Test builds a new fixture for each test, so the spine starts empty in each one and no
    // test sees another's dispatches.
    EngineHandle engine_ = make_engine();
};

// Names match exactly, including case and trailing space. A name that is not a string, a missing
// name, and params that are no object all read as the empty name, so they get the same kind of
// answer and not a failure of their own.
TEST_F(McpTools, UnknownToolIsAFailedResultNamingTheTool) {
    struct Case {
        const char* params;
        const char* tool_in_message;
    };
    const std::vector<Case> cases = {
        {R"({"name":"x"})", "x"},
        {R"({"name":"Tender_search"})", "Tender_search"},
        {R"({"name":"tender_searc"})", "tender_searc"},
        {R"({"name":"tender_search "})", "tender_search "},
        {R"({"name":7})", ""},
        {R"({})", ""},
        {R"(null)", ""},
        {R"(["tender_search"])", ""},
    };
    for (const Case& c : cases) {
        // The error object is JSON inside a JSON string, so its quotes appear escaped. The whole
        // text is compared, which also pins the order of the members.
        const std::string expected = std::string(R"({"content":[{"text":"{\"error\":\"Tool ')") +
                                     c.tool_in_message + R"(' not found\"}","type":"text"}],"isError":true})";
        EXPECT_EQ(call_text(c.params), expected) << c.params;
    }
}

TEST_F(McpTools, ReconcileReadsOnlyNonNegativeIntegers) {
    struct Case {
        const char* arguments;
        std::uint64_t scanned;
    };
    // Whatever is not an integer from 0 to 18446744073709551615 falls back to the default of 500.
    // That includes 1000.0 and 1e3, although their value is whole, and 18446744073709551616, which
    // is one past the 64-bit range. Limit and offset are read differently: there a whole float
    // counts as its integer.
    const std::vector<Case> cases = {
        {R"({"invoice_count":1000})", 1000},
        {R"({"invoice_count":0})", 0},
        {R"({"invoice_count":18446744073709551615})", 18446744073709551615u},
        {R"({"invoice_count":1000.0})", 500},
        {R"({"invoice_count":1e3})", 500},
        {R"({"invoice_count":-5})", 500},
        {R"({"invoice_count":"1000"})", 500},
        {R"({"invoice_count":null})", 500},
        {R"({"invoice_count":18446744073709551616})", 500},
        {R"({})", 500},
        {R"([1000])", 500},
        {R"("invoice_count")", 500},
    };
    for (const Case& c : cases) {
        const json result = call(std::string(R"({"name":"tender_reconcile_gst","arguments":)") + c.arguments + "}");
        EXPECT_EQ(payload(result).at("total_purchases_scanned"), c.scanned) << c.arguments;
        // A successful result leaves isError out altogether; it does not carry it as false.
        EXPECT_FALSE(result.contains("isError")) << c.arguments;
    }
    EXPECT_EQ(payload(call(R"({"name":"tender_reconcile_gst"})")).at("total_purchases_scanned"), 500u)
        << "no arguments member";
}

TEST_F(McpTools, SearchReadsAnyNumberAsTheMinimum) {
    struct Case {
        const char* arguments;
        std::vector<std::string> tender_ids;
    };
    // All three seeded tenders in catalogue order. The comparison below is of whole vectors, so a
    // search must keep this order and not just find the right set.
    const std::vector<std::string> all = {"GEM/2026/B/89410", "CPPP/2026/IT/4412", "GEM/2026/MED/1094"};
    // An argument of the wrong type is ignored, not refused: the minimum "100000000" as a string
    // and the query 42 both leave the list whole. Arguments given as an array count as no
    // arguments. With a query and a minimum together, a tender must satisfy both.
    const std::vector<Case> cases = {
        {R"({})", all},
        {R"({"min_value_inr":100000000})", {"CPPP/2026/IT/4412"}},
        {R"({"min_value_inr":100000000.0})", {"CPPP/2026/IT/4412"}},
        {R"({"min_value_inr":1e8})", {"CPPP/2026/IT/4412"}},
        {R"({"min_value_inr":"100000000"})", all},
        {R"({"query":"solar","min_value_inr":1000000})", {"GEM/2026/B/89410"}},
        {R"({"query":"SOLAR","min_value_inr":90000000})", {}},
        {R"({"query":42})", all},
        {R"([{"query":"solar"}])", all},
    };
    for (const Case& c : cases) {
        const json result = call(std::string(R"({"name":"tender_search","arguments":)") + c.arguments + "}");
        std::vector<std::string> ids;
        for (const json& tender : payload(result)) ids.push_back(tender.at("tender_id").get<std::string>());
        EXPECT_EQ(ids, c.tender_ids) << c.arguments;
    }
}

TEST_F(McpTools, SearchAndListingCarryFloatAmounts) {
    const json search = call(R"({"name":"tender_search","arguments":{"query":"ICU"}})");
    // Compared as raw text because parsing would hide the point: a whole amount is written
    // 900000.0, not 900000. The ministry line uses the delimiter j since its text contains a
    // closing parenthesis followed by a quote, which would end a plain raw string.
    EXPECT_EQ(search.at("content").at(0).at("text"),
              R"([{"bid_end_date":"2026-11-15 14:00 IST","category":"Medical & Hospital Equipment",)"
              R"("emd_amount_inr":900000.0,"estimated_value_inr":45000000.0,"location":"New Delhi",)"
              R"j("ministry_dept":"All India Institute of Medical Sciences (AIIMS)","portal":"GeM",)j"
              R"("tender_id":"GEM/2026/MED/1094",)"
              R"("title":"Annual Procurement of Hospital ICU Monitors & Automated Ventilators",)"
              R"("verified_hash":"bc441098ef320911aa"}])");
    // The unknown member "ignored" must change nothing: both seeded auctions are still listed.
    const json auctions = payload(call(R"({"name":"tender_list_auctions","arguments":{"ignored":1}})"));
    ASSERT_EQ(auctions.size(), 2u);
    EXPECT_EQ(auctions.at(1).at("property_id"), "IBAPI-PNB-MUM-2214");
    EXPECT_TRUE(auctions.at(1).at("reserve_price_inr").is_number_float());
    // A search without a match is a normal answer with an empty array, not an error.
    EXPECT_EQ(call(R"({"name":"tender_search","arguments":{"query":"nothing like this"}})").at("content").at(0).at("text"),
              "[]");
}

// Results are written as text, the search from records rendered once: each
// must be exactly what the generic JSON writer makes of the same value.
TEST_F(McpTools, ResultTextIsTheGenericWritersText) {
    // Covers lists with and without matches, a reconcile, a dispatch and failures. The phone holds
    // a quote, a backslash and a control character, which are escaped once in the payload and
    // again when the payload becomes a string in the result.
    const std::vector<std::string> calls = {
        R"({"name":"tender_search","arguments":{}})",
        R"({"name":"tender_search","arguments":{"query":"solar","min_value_inr":1000000}})",
        R"({"name":"tender_search","arguments":{"query":"nothing like this"}})",
        R"({"name":"tender_list_auctions"})",
        R"({"name":"tender_reconcile_gst","arguments":{"invoice_count":1000}})",
        R"({"name":"tender_dispatch_whatsapp","arguments":{"tender_id":"GEM/2026/B/89410","phone":"a\"b\\c\u0001"}})",
        R"({"name":"tender_dispatch_whatsapp","arguments":{"tender_id":"nope"}})",
        R"({"name":"no such tool"})",
    };
    for (const std::string& params : calls) {
        const std::string text = call_text(params);
        const auto value = testing_support::parse_json(text);
        ASSERT_TRUE(value.has_value()) << params;
        // Parsing and writing again must give back the same bytes. This catches wrong escapes,
        // stray spaces, another member order or another number format, which a comparison of
        // parsed values would let through.
        EXPECT_EQ(json_text::compact(*value), text) << params;
    }
}

TEST(McpToolsSearch, PreRenderedRecordsMatchTheGenericWriter) {
    // The records are changed before the engine is made from them, since this test is about the
    // text the engine derives from its catalogue.
    Catalogue catalogue = seed_catalogue();
    // Every kind of byte the escaping treats apart, and text beyond ASCII.
    catalogue.tenders[1].title = "quote \" backslash \\ slash / tab \t nul " + std::string(1, '\0') +
                                 " \x1f del \x7f \u20B9 \u2028 \U0001F6A8";
    catalogue.tenders[2].location = "";
    // Far larger than the seeded amounts, so both writers must also agree on how such a number is
    // formatted.
    catalogue.tenders[2].estimated_value_inr = 1e21;
    const EngineHandle engine = make_engine(catalogue);
    const auto params = testing_support::parse_json(R"({"name":"tender_search","arguments":{}})");
    ASSERT_TRUE(params.has_value());

    // Builds the expected answer the slow way: each record becomes a value, the array is written
    // to text, and that text is put in the content item and written again. The title's special
    // characters thus pass through two rounds of escaping, as they must in the tool's answer.
    json listed = json::array();
    for (const Tender& tender : catalogue.tenders) listed.push_back(to_value(tender));
    const std::string expected = json_text::compact(
        json{{"content", json::array({json{{"type", "text"}, {"text", json_text::compact(listed)}}})}});
    EXPECT_EQ(call_tool(*engine, *params), expected);
    EXPECT_EQ(call_tool(*engine, *params), expected) << "second call, through the kept index";
}

TEST_F(McpTools, DispatchSignsTheSpineOrFailsWithoutTouchingIt) {
    // One successful dispatch first brings the spine to 1. The failures below are then measured
    // against a spine that is known to grow, so an unchanged length means something. It also shows
    // that a missing phone is no reason to fail here.
    const json sent = payload(call(R"({"name":"tender_dispatch_whatsapp","arguments":{"tender_id":"GEM/2026/B/89410"}})"));
    EXPECT_EQ(sent.at("status"), "DISPATCHED_IN_SUB_1_SECOND");
    EXPECT_EQ(sent.at("recipient"), "") << "absent phone dispatches to the empty string";
    // The hash itself is not predicted, only its length of 64 characters.
    EXPECT_EQ(sent.at("merkle_audit_hash").get<std::string>().size(), 64u);
    EXPECT_EQ(spine_length(), 1u);

    struct Case {
        const char* arguments;
        const char* message;
    };
    // The id must match exactly, so the lower-case form of a seeded id is not found. A missing id
    // and arguments given as an array both read as the empty id, which the message then quotes.
    const std::vector<Case> failures = {
        {R"({"tender_id":"GEM/0000/X/1","phone":"+91"})", "Tender ID 'GEM/0000/X/1' not found"},
        {R"({"tender_id":"gem/2026/b/89410"})", "Tender ID 'gem/2026/b/89410' not found"},
        {R"({"phone":"+91"})", "Tender ID '' not found"},
        {R"(["GEM/2026/B/89410","+91"])", "Tender ID '' not found"},
    };
    for (const Case& c : failures) {
        const json result =
            call(std::string(R"({"name":"tender_dispatch_whatsapp","arguments":)") + c.arguments + "}");
        EXPECT_EQ(payload(result), json({{"error", c.message}})) << c.arguments;
        EXPECT_EQ(result.value("isError", false), true) << c.arguments;
    }
    EXPECT_EQ(spine_length(), 1u) << "failed dispatches leave the spine alone";
}

// Without an audit log a phone of another type reads as absent, as every
// argument does; with one, the alert would be logged as sent to nobody.
TEST_F(McpTools, APhoneThatIsNotAStringIsRefusedOnlyWhenAlertsAreLogged) {
    // Pieces of JSON text, not values: they are spliced into the params as they stand, so the
    // parser meets a number, null, a boolean, an object and an array. A string phone has to bring
    // its own quotes, as the call near the end does.
    const std::vector<std::string> phones = {"919876543210", "9.1e11", "null", "true", R"({"number":"+91"})",
                                             R"(["+91"])"};
    // Captures by reference and reaches engine_ through the fixture, so the same helper talks to
    // the new engine once engine_ is replaced below.
    const auto dispatch = [&](const std::string& phone) {
        return call(R"({"name":"tender_dispatch_whatsapp","arguments":{"tender_id":"GEM/2026/B/89410","phone":)" +
                    phone + "}}");
    };
    for (const std::string& phone : phones) {
        const json result = dispatch(phone);
        EXPECT_EQ(result.value("isError", false), false) << phone;
        EXPECT_EQ(payload(result).at("recipient"), "") << phone;
    }
    // Without a log each odd phone still dispatches, to an empty recipient, and adds one row: six
    // phones, six rows.
    EXPECT_EQ(spine_length(), phones.size());

    const auto folder = testing_support::scratch_path("quillon-mcp-tools-phone");
    // Clears what an earlier run may have left, for example after an ASSERT stopped it before the
    // cleanup at the end. Old entries in the log would upset the count of entries on disk.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string log = (folder / "alerts.jsonl").string();
    // A new engine brings an empty spine, so the six rows from the first half don't count in the
    // checks that follow.
    engine_ = make_engine();
    auto writer = AuditLogWriter::open(log, {});
    // ASSERT, because the next lines dereference the writer.
    ASSERT_TRUE(writer) << writer.error().message;
    (*writer)->attach(engine_->audit_spine);
    // Comes after attach(), which goes through `writer`; once the writer is moved into the engine,
    // it has to be reached through engine_->audit_log.
    engine_->audit_log = std::move(*writer);
    for (const std::string& phone : phones) {
        const json result = dispatch(phone);
        EXPECT_EQ(result.value("isError", false), true) << phone;
        EXPECT_EQ(payload(result),
                  json({{"error", "Argument 'phone' must be a string: the audit log records the alert's recipient"}}))
            << phone;
    }
    // The refusal must come before the spine is written. A row added first and refused afterwards
    // would leave an alert on the spine that was not sent.
    EXPECT_EQ(spine_length(), 0u);
    // A proper string still goes through with the log attached, so the refusals above are due to
    // the type of the phone and not to the log itself.
    EXPECT_EQ(payload(dispatch(R"("+919876543210")")).at("recipient"), "+919876543210");
    EXPECT_EQ(testing_support::AuditLogWriterProbe::entries_on_disk(*engine_->audit_log), 1u) << "only the dispatch with a phone was logged";
    // The engine holds the log writer, so it is let go before the folder with the log file is
    // deleted.
    engine_.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillon::mcp

namespace quillon::mcp {
namespace {

// A catalogue of 250 tenders and 3 auctions: long enough to be cut.
EngineHandle long_catalogue() {
    Catalogue catalogue = seed_catalogue();
    // A copy, not a reference: clear() on the next line destroys the element it is taken from.
    const Tender model = catalogue.tenders.front();
    catalogue.tenders.clear();
    for (int i = 0; i < 250; ++i) {
        Tender tender = model;
        // Id and location carry the index, and the other fields are the same throughout. A page
        // can thus be recognised by its first id, and a query on "zone" picks a known subset.
        tender.tender_id = "T-" + std::to_string(i);
        tender.location = "Zone " + std::to_string(i);
        catalogue.tenders.push_back(tender);
    }
    // The seed has two auctions. The third is a copy of the first under an id of its own, so the
    // last page of auctions can be told from the first.
    catalogue.auctions.push_back(catalogue.auctions.front());
    catalogue.auctions.back().property_id = "P-3";
    return make_engine(catalogue);
}

TEST(McpToolsPaging, ListsAnswerOnePageAndSayWhereTheNextStarts) {
    const EngineHandle engine = long_catalogue();
    struct Case {
        const char* params;
        std::string first_id;  // "" when the page is empty
        std::size_t count;
        std::string next;      // the second content item's text, "" when there is none
    };
    // The total counts matches, not the catalogue: "zone 24" finds Zone 24 and Zone 240 to 249,
    // which makes 11, and with limit 5 the next page starts at 5. At offset 200 the remaining 50
    // fit, so there is no second item. Offset 900 is past the end and gives an empty page, not an
    // error.
    const std::vector<Case> cases = {
        {R"({"name":"tender_search","arguments":{}})", "T-0", 100, R"({"next_offset":100,"total":250})"},
        {R"({"name":"tender_search","arguments":{"offset":100}})", "T-100", 100, R"({"next_offset":200,"total":250})"},
        {R"({"name":"tender_search","arguments":{"offset":200}})", "T-200", 50, ""},
        {R"({"name":"tender_search","arguments":{"offset":900}})", "", 0, ""},
        {R"({"name":"tender_search","arguments":{"limit":1000}})", "T-0", 250, ""},
        {R"({"name":"tender_search","arguments":{"limit":1,"offset":7}})", "T-7", 1, R"({"next_offset":8,"total":250})"},
        {R"({"name":"tender_search","arguments":{"query":"zone 24","limit":5}})", "T-24", 5,
         R"({"next_offset":5,"total":11})"},
        // A limit past the largest page is the largest page; one below 1,
        // and any other value, reads as absent.
        {R"({"name":"tender_search","arguments":{"limit":1001}})", "T-0", 250, ""},
        {R"({"name":"tender_search","arguments":{"limit":5000,"offset":249}})", "T-249", 1, ""},
        {R"({"name":"tender_search","arguments":{"limit":0}})", "T-0", 100, R"({"next_offset":100,"total":250})"},
        {R"({"name":"tender_search","arguments":{"limit":5.0,"offset":"3"}})", "T-0", 5, R"({"next_offset":5,"total":250})"},
        {R"({"name":"tender_search","arguments":{"limit":-5,"offset":-1}})", "T-0", 100,
         R"({"next_offset":100,"total":250})"},
        {R"({"name":"tender_list_auctions","arguments":{"limit":2}})", "IBAPI-SBI-DEL-9081", 2,
         R"({"next_offset":2,"total":3})"},
        {R"({"name":"tender_list_auctions","arguments":{"offset":2}})", "P-3", 1, ""},
        {R"({"name":"tender_list_auctions"})", "IBAPI-SBI-DEL-9081", 3, ""},
    };
    for (const Case& c : cases) {
        const std::string text = call_tool(*engine, *testing_support::parse_json(c.params));
        const auto result = testing_support::parse_json(text);
        ASSERT_TRUE(result.has_value()) << c.params;
        EXPECT_EQ(json_text::compact(*result), text) << c.params << ": the writer's own form";
        const json& content = result->at("content");
        // The second item is there only when more records follow, so a client can page on until it
        // is missing.
        ASSERT_EQ(content.size(), c.next.empty() ? 1u : 2u) << c.params;
        const auto page = testing_support::parse_json(content.at(0).at("text").get<std::string>());
        ASSERT_TRUE(page.has_value()) << c.params;
        // ASSERT, since the checks below index into the page and need it to have the expected
        // size.
        ASSERT_EQ(page->size(), c.count) << c.params;
        if (c.count != 0) {
            const json& first = page->at(0);
            // Tenders and auctions name their id differently, so one table can serve both tools.
            EXPECT_EQ(first.contains("tender_id") ? first.at("tender_id") : first.at("property_id"), c.first_id)
                << c.params;
        }
        if (!c.next.empty()) {
            EXPECT_EQ(content.at(1).at("text"), c.next) << c.params;
            EXPECT_EQ(content.at(1).at("type"), "text") << c.params;
        }
    }
}

// Clients that write every number as a float, or count past 64 bits, page
// as the others do: an integral float is its integer, and an offset past
// the end, however far, is an empty page rather than the first one again.
TEST(McpToolsPaging, ANumberWithoutAFractionIsReadAsItsIntegerHoweverLarge) {
    const EngineHandle engine = long_catalogue();
    // The ids of the page that `tool` answers for the arguments' members `paging`.
    const auto page_ids = [&](std::string_view tool, std::string_view paging) {
        // The paging members are spliced in as text, so forms such as 2e2, -0.0 or 1e30 reach the
        // parser exactly as a client would write them. Going through a json value could rewrite
        // them first.
        const std::string params =
            std::string(R"({"name":")").append(tool).append(R"(","arguments":{)").append(paging).append("}}");
        const auto parsed = testing_support::parse_json(params);
        EXPECT_TRUE(parsed.has_value()) << params;
        const json result = json::parse(call_tool(*engine, parsed.value_or(json())));
        std::vector<std::string> ids;
        for (const json& record : json::parse(result.at("content").at(0).at("text").get<std::string>())) {
            ids.push_back(record.contains("tender_id") ? record.at("tender_id") : record.at("property_id"));
        }
        return ids;
    };
    struct Case {
        const char* paging;
        std::string first_id;  // "" when the page is empty
        std::size_t count;
    };
    // 18446744073709551616 is 2^64, one past the largest 64-bit integer. Cut to 64 bits it would
    // become 0 and bring back the first page, so an empty page is expected. As a limit the same
    // number means the largest page, here all 250. A limit of 0.0 is whole but below 1, so it
    // gives the default of 100.
    const std::vector<Case> cases = {
        {R"("offset":1000.0)", "", 0},
        {R"("offset":200.0)", "T-200", 50},
        {R"("offset":2e2,"limit":1e1)", "T-200", 10},
        {R"("offset":18446744073709551615)", "", 0},
        {R"("offset":18446744073709551616)", "", 0},
        {R"("offset":1e30)", "", 0},
        {R"("offset":1.7976931348623157e308)", "", 0},
        {R"("offset":-0.0,"limit":3.0)", "T-0", 3},
        {R"("limit":18446744073709551616)", "T-0", 250},
        {R"("limit":1e30,"offset":240)", "T-240", 10},
        {R"("limit":-1e30)", "T-0", 100},
        {R"("limit":0.0)", "T-0", 100},
        // Fractions, negatives and other types read as absent.
        {R"("offset":2.5,"limit":2.5)", "T-0", 100},
        {R"("offset":-1.0,"limit":-5.0)", "T-0", 100},
        {R"("offset":-18446744073709551616)", "T-0", 100},
        {R"("offset":1e-300)", "T-0", 100},
        {R"("offset":null,"limit":true)", "T-0", 100},
        {R"("offset":[7],"limit":{"n":1})", "T-0", 100},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> ids = page_ids("tender_search", c.paging);
        ASSERT_EQ(ids.size(), c.count) << c.paging;
        // front() on an empty vector is undefined, so an empty page is checked by its size alone.
        if (c.count != 0) {
            EXPECT_EQ(ids.front(), c.first_id) << c.paging;
        }
    }
    // The auctions are paged by the same reading.
    const std::vector<std::string> last = {"P-3"};
    // With three auctions, offset 2 leaves just the last one, however the 2 is written.
    EXPECT_EQ(page_ids("tender_list_auctions", R"("offset":2.0)"), last);
    EXPECT_EQ(page_ids("tender_list_auctions", R"("offset":2e0,"limit":1e3)"), last);
    EXPECT_TRUE(page_ids("tender_list_auctions", R"("offset":18446744073709551616)").empty());
    EXPECT_TRUE(page_ids("tender_list_auctions", R"("offset":1e30)").empty());
}

// Long records end a page early: the answer stays within 1 MiB, and the
// second item says where the rest starts.
TEST(McpToolsPaging, APageEndsBeforeItsTextPassesItsBudget) {
    Catalogue catalogue = seed_catalogue();
    const Tender model = catalogue.tenders.front();
    catalogue.tenders.clear();
    for (int i = 0; i < 40; ++i) {
        Tender tender = model;
        tender.tender_id = "L-" + std::to_string(i);
        // 40 titles of 60 KiB come to 2400 KiB, well over 1 MiB, while 40 records are far below
        // the limit of 1000 asked for. It must therefore be the size, not the count, that ends the
        // page.
        tender.title = std::string(60 * 1024, 't');
        catalogue.tenders.push_back(tender);
        // The front auction is copied into a local each time, changed and then appended, so the
        // two short seeded ones stay first and the list grows to 42.
        BankAuction auction = catalogue.auctions.front();
        auction.property_id = "A-" + std::to_string(i);
        auction.asset_type = std::string(60 * 1024, 'a');
        catalogue.auctions.push_back(auction);
    }
    const EngineHandle engine = make_engine(catalogue);
    // The auction call starts at offset 2 to step over the two short seeded records, so its page
    // is made of long ones like the tenders' page. It also checks a cut on a page that does not
    // start at 0.
    for (const char* params : {R"({"name":"tender_search","arguments":{"limit":1000}})",
                               R"({"name":"tender_list_auctions","arguments":{"limit":1000,"offset":2}})"}) {
        const std::string text = call_tool(*engine, *testing_support::parse_json(params));
        // Measures the complete answer, with its wrapping and escaping, not just the records. At
        // 60 KiB each, no more than 17 records could fit in 1 MiB; the check for more than 10
        // below makes sure that the page is not cut far too early either.
        EXPECT_LT(text.size(), 1024u * 1024u) << params;
        const json result = json::parse(text);
        const std::size_t shown = json::parse(result.at("content").at(0).at("text").get<std::string>()).size();
        EXPECT_GT(shown, 10u) << params;
        const json cut = json::parse(result.at("content").at(1).at("text").get<std::string>());
        // Where the page started, read from the params themselves. next_offset is a position in
        // the whole list: 15 records shown from offset 2 would have to give 17, not 15.
        const std::size_t first = std::string(params).find("offset") == std::string::npos ? 0 : 2;
        EXPECT_EQ(cut.at("next_offset"), first + shown) << params;
        EXPECT_EQ(cut.at("total"), std::string(params).find("auctions") == std::string::npos ? 40u : 42u) << params;
    }
}

TEST(McpToolsPaging, SchemasListLimitAndOffset) {
    // Goes by position: the first two entries of the tool catalogue are expected to be the ones
    // that page, so a change of their order has to be followed here.
    for (const std::size_t tool : {0u, 1u}) {
        const json& properties = tool_catalogue().at("tools").at(tool).at("inputSchema").at("properties");
        // The schema has to state what the paging tests above observe: 100 records without a
        // limit, and 1000 as the largest page. A change to either number belongs in both places.
        // Objects are compared by their members, so the order in the literal does not matter.
        EXPECT_EQ(properties.at("limit"), json::parse(R"({"type":"integer","minimum":1,"maximum":1000,"default":100})"));
        EXPECT_EQ(properties.at("offset"), json::parse(R"({"type":"integer","minimum":0,"default":0})"));
    }
}

}  // namespace
}  // namespace quillon::mcp
