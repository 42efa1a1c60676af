/*
 * Feeds single request lines to handle_line and compares the exact text of the answer, or its
 * absence. Most tests list named rows and pass them to expect_exchanges, which runs each on a new
 * engine. As whole texts are compared, the order of members counts: answers have them sorted by
 * name at each level. One test takes its expected answers from a second implementation that builds
 * the whole tree, and the last keeps one engine across its lines to look at what they left behind.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine.hpp"
#include "mcp/mcp_handler.hpp"
#include "support/mcp.hpp"

namespace quillon::mcp {
namespace {

// A member without the surrounding braces, so that not_found can join the id and version to it.
const std::string kNotFound = R"("error":{"code":-32601,"message":"Method not found"})";

// The id is JSON text and is pasted in as it stands, so a string id must bring its own quotes:
// not_found("1") is for the number 1 and not_found(R"("a")") for the string a.
std::string not_found(const std::string& id) { return "{" + kNotFound + ",\"id\":" + id + ",\"jsonrpc\":\"2.0\"}"; }

// nested(2) gives "[[]]", and an inner text would stand between the innermost brackets.
std::string nested(int depth, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// One line and what must come back. No value in response means that nothing is to be sent, which
// differs from an empty answer. The line is a std::string so that it can hold a NUL byte.
struct Exchange {
    const char* name;
    std::string line;
    std::optional<std::string> response;
};

void expect_exchanges(const std::vector<Exchange>& cases) {
    for (const Exchange& c : cases) {
        // A new engine for each row keeps a request from seeing what an earlier one changed, so
        // rows can be added or reordered freely.
        auto engine = make_engine();
        EXPECT_EQ(handle_line(*engine, c.line), c.response) << c.name;
    }
}

// A line that cannot be read gets silence and not an error answer. The same holds for a line
// nested too deeply: 128 levels count as unreadable, while 127 are answered in the next test.
TEST(McpHandler, SkipsLinesThatAreNotOneJsonValue) {
    expect_exchanges({
        {"empty", "", std::nullopt},
        {"spaces and tabs", " \t  \t", std::nullopt},
        {"CR only", "\r", std::nullopt},
        {"U+3000", "\xe3\x80\x80", std::nullopt},
        {"U+00A0 and U+2028 among spaces", " \xc2\xa0 \xe2\x80\xa8", std::nullopt},
        {"a word", "hello", std::nullopt},
        {"two requests on one line",
         R"({"id":1,"method":"initialize"}{"id":2,"method":"initialize"})", std::nullopt},
        {"half a request", R"({"id":1,"method":)", std::nullopt},
        {"trailing comma", R"({"id":1,"method":"ping",})", std::nullopt},
        {"NUL after the value", std::string(R"({"id":1})") + '\0', std::nullopt},
        {"U+3000 around a request is not JSON white space", "\xe3\x80\x80{\"id\":1}", std::nullopt},
        {"byte-order mark before a request", "\xef\xbb\xbf{\"id\":1,\"method\":\"initialize\"}", std::nullopt},
        {"128 levels", nested(128), std::nullopt},
    });
}

// Method names are matched exactly, with no trimming and no folding of case. A value that is not
// an object has no id to echo, so it is answered with a null id; a batch array is treated the same
// way and its elements are not carried out. The object around an id is a level of its own: 1 + 126
// = 127 is answered and 1 + 127 = 128 is not.
TEST(McpHandler, AnswersEveryOtherRequestWithMethodNotFound) {
    expect_exchanges({
        {"unknown method", R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})", not_found(R"("a")")},
        {"ping in another letter case", R"({"id":1,"method":"Ping"})", not_found("1")},
        {"letter case", R"({"id":1,"method":"Initialize"})", not_found("1")},
        {"letter case in the tail", R"({"id":1,"method":"tools/List"})", not_found("1")},
        {"leading space", R"({"id":1,"method":" initialize"})", not_found("1")},
        {"trailing space", R"({"id":1,"method":"tools/call "})", not_found("1")},
        {"method not a string", R"({"id":1,"method":["initialize"]})", not_found("1")},
        {"no method", R"({"id":1})", not_found("1")},
        {"batch array, elements unread", R"([{"id":1,"method":"initialize"}])", not_found("null")},
        {"number", "42", not_found("null")},
        {"string", R"("initialize")", not_found("null")},
        {"true", "true", not_found("null")},
        {"null", "null", not_found("null")},
        {"JSON white space around the value", " \t{\"id\":1}\r\t ", not_found("1")},
        {"127 levels", nested(127), not_found("null")},
        {"id nested to 127 levels in all", R"({"id":)" + nested(126) + "}", not_found(nested(126))},
        {"id nested to 128 levels in all", R"({"id":)" + nested(127) + "}", std::nullopt},
    });
}

TEST(McpHandler, EchoesTheIdAsTheSameValue) {
    struct Case {
        const char* id_in;
        const char* id_out;
    };
    const std::vector<Case> cases = {
        {"7", "7"},
        {"-3", "-3"},
        {R"("7")", R"("7")"},
        {"1.50", "1.5"},
        {"1e2", "100.0"},
        {"-0.0", "-0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {R"({"k":[1],"a":null})", R"({"a":null,"k":[1]})"},
        {"null", "null"},
        {"true", "true"},
        {R"("\u00e9\/\u0001")", "\"\xc3\xa9/\\u0001\""},
    };
    for (const Case& c : cases) {
        auto engine = make_engine();
        const std::string line = std::string(R"({"jsonrpc":"2.0","method":"resources/list","id":)") + c.id_in + "}";
        EXPECT_EQ(handle_line(*engine, line), not_found(c.id_out)) << "id " << c.id_in;
    }
}

// In the second row the first method would have succeeded, so the error shows that the later one
// replaced it.
TEST(McpHandler, LaterDuplicateMemberWins) {
    expect_exchanges({
        {"duplicate id", R"({"id":1,"id":2,"method":"resources/list"})", not_found("2")},
        {"duplicate method", R"({"id":1,"method":"initialize","method":"resources/list"})", not_found("1")},
    });
}

TEST(McpHandler, PingIsAnsweredWithAnEmptyResult) {
    expect_exchanges({
        {"plain", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", R"({"id":"a","jsonrpc":"2.0","result":{}})"},
        {"with params", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"x":1}})",
         R"({"id":7,"jsonrpc":"2.0","result":{}})"},
    });
}

// The answer is the same whatever the client sends: a requested protocol version of 2099-01-01
// still gets 2024-11-05, and a jsonrpc of 1.0 is answered with 2.0. The last row has an id that is
// null but present, and that is enough for an answer.
TEST(McpHandler, InitializeIgnoresParamsAndVersion) {
    const std::string result =
        R"("result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"quillon","version":"1.0.0"}})";
    expect_exchanges({
        {"plain", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
         R"({"id":1,"jsonrpc":"2.0",)" + result + "}"},
        {"jsonrpc 1.0 and client params",
         R"({"jsonrpc":"1.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{"x":1}}})",
         R"({"id":1,"jsonrpc":"2.0",)" + result + "}"},
        {"no jsonrpc, params not an object", R"({"id":null,"method":"initialize","params":3})",
         R"({"id":null,"jsonrpc":"2.0",)" + result + "}"},
    });
}

// Requests are answered from a reading of the line without a tree; every
// answer must be the one the tree gives. Lines meant to catch a reading that
// keeps the wrong member: repeated and mistyped params, name and arguments,
// containers where scalars go, members nested where they do not count.
TEST(McpHandler, AnswersAsTheWholeTreeWould) {
    // The params text is pasted in unchecked, which lets a line close the params early and add a
    // second "params" member after them, as two of the lines below do.
    const auto call = [](const std::string& params) {
        return R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)" + params + "}";
    };
    // A later member replaces an earlier one even when its type is wrong: "arguments":7 after a
    // good object must not leave the old query in force. A member counts only at its own level, so
    // a "query" inside "x" or a "method" inside the id is not taken for the real one.
    const std::vector<std::string> lines = {
        call(R"({"name":"tender_search","arguments":{"query":"solar","min_value_inr":1000000}})"),
        call(R"({"name":"tender_search","arguments":{"query":"DELHI"}})"),
        call(R"({"name":"tender_search","arguments":{"query":"solar","query":"delhi"}})"),
        call(R"({"name":"tender_search","arguments":{"query":"delhi"},"arguments":{"min_value_inr":5e7}})"),
        call(R"({"name":"tender_search","arguments":{"query":"delhi"},"arguments":7})"),
        call(R"({"name":"tender_search","arguments":[{"query":"delhi"}]})"),
        call(R"({"name":"tender_search","arguments":{"query":["solar"],"min_value_inr":"1"}})"),
        call(R"({"name":"tender_search","arguments":{"query":{"query":"delhi"},"min_value_inr":{"a":1}}})"),
        call(R"({"name":"tender_search","arguments":{"query":"solar","x":{"query":"delhi"}}})"),
        call(R"({"arguments":{"query":"delhi"},"name":"tender_search"})"),
        call(R"({"name":"tender_search","name":"tender_list_auctions"})"),
        call(R"({"name":"tender_search","name":["tender_list_auctions"]})"),
        call(R"({"name":"tender_search","name":{"name":"x"}})"),
        call(R"({"name":"tender_search"},"params":{"name":"tender_reconcile_gst"})"),
        call(R"({"name":"tender_search"},"params":3)"),
        call(R"(["tender_search"])"),
        call(R"({"x":{"name":"tender_list_auctions"},"name":"tender_reconcile_gst","arguments":{"invoice_count":7}})"),
        call(R"({"name":"tender_reconcile_gst","arguments":{"invoice_count":7.0}})"),
        call(R"({"name":"tender_reconcile_gst","arguments":{"invoice_count":-7}})"),
        call(R"({"name":"tender_reconcile_gst","arguments":{"invoice_count":18446744073709551615}})"),
        call(R"({"name":"tender_dispatch_whatsapp","arguments":{"tender_id":"NOPE","phone":"+91"}})"),
        call(R"({"name":"tender_dispatch_whatsapp","arguments":{"tender_id":["GEM/2026/B/89410"],"phone":"+91"}})"),
        call(R"({"name":"no_such_tool"})"),
        call(R"({"name":"tender_search","arguments":{"query":"delhi"}})"),
        call(R"(null)"),
        R"({"id":1,"method":"tools/call"})",
        R"({"id":1,"method":"tools/call","params":{"name":"tender_search"},"method":"tools/list"})",
        R"({"id":1,"method":"tools/list","method":"tools/call","params":{"name":"tender_search"}})",
        R"({"id":1,"method":{"method":"tools/list"}})",
        R"({"id":{"id":1},"method":"tools/list"})",
        R"({"id":[1,{"b":2,"a":1}],"method":"initialize"})",
        R"({"id":[1],"id":2,"method":"initialize"})",
        R"({"id":{"b":[1.50,-0,1E2,-1],"a":{"z":null,"y":"\u00e9\n"},"b":{"c":true}},"method":"ping"})",
        "{\"id\":{\"\xc3\xa9\":1,\"e\":2,\"E\":3,\"\":4},\"method\":\"tools/list\"}",
        R"({"id":[[[[]]],{},{"a":[{"b":[]}]}],"method":"nope"})",
        R"({"id":{"id":1},"id":"x","id":[2],"method":"ping"})",
        R"({"method":"tools/call","id":{"a":1},"params":{"name":"tender_reconcile_gst","arguments":{"invoice_count":{"x":1},"invoice_count":9}}})",
        R"({"id":1,"method":"tools/call","params":{"name":"tender_search","arguments":{"query":"solar","query":{"q":1}}}})",
        R"({"id":1,"method":"tools/call","params":{"name":"tender_search","arguments":{"min_value_inr":5e7,"a":1,"b":2,"query":"a"}}})",
        R"({"id":2,"id":[1],"method":"initialize"})",
        R"({"params":{"id":5},"method":"initialize","id":3})",
        R"({"x":{"id":5,"method":"initialize"},"method":"ping","id":"é"})",
        R"([{"id":1,"method":"tools/list"}])",
        R"("tools/list")",
        R"({"id":1,"method":"tools/list","params":[1,{"name":"x"}],"z":[[[{"method":"q"}]]]})",
    };
    for (const std::string& line : lines) {
        auto engine = make_engine();
        // The tree's answer comes from an engine of its own. A dispatch leaves a record behind, so
        // on a shared engine the second call would start from a different state than the first.
        auto reference = make_engine();
        // Both results are optional, so the two must also agree on when to stay silent.
        EXPECT_EQ(handle_line(*engine, line), testing_support::handle_line_from_tree(*reference, line)) << line;
    }
}

// A request without an id is a notification, unlike one whose id is null. The lines share one
// engine so that their effects can be counted at the end. They include an unknown tool, whose
// failure must stay silent as well.
TEST(McpHandler, NotificationsAreCarriedOutButNeverAnswered) {
    auto engine = make_engine();
    const std::vector<std::string> notifications = {
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","method":"ping"})",
        R"({"method":"initialize"})",
        R"({"method":"tools/call","params":{"name":"tender_dispatch_whatsapp","arguments":{"tender_id":"GEM/2026/B/89410","phone":"+91"}}})",
        R"({"method":"tools/call","params":{"name":"no_such_tool"}})",
    };
    for (const std::string& line : notifications) EXPECT_EQ(handle_line(*engine, line), std::nullopt) << line;
    // The dispatch ran although nobody was told.
    EXPECT_EQ(list_rows(*engine->audit_spine).size(), 1u);
}

}  // namespace
}  // namespace quillon::mcp
