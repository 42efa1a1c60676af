// The HUD's pure request handler: request bytes in, response bytes out.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hud_page.hpp"
#include "http_handler.hpp"

namespace quillon::hud {
namespace {

constexpr std::uint16_t kPort = 8080;

// A fresh seed engine per test, with verbs for what a client does to it.
class HudHandlerTest : public ::testing::Test {
protected:
    EngineHandle engine = make_engine();

    std::optional<std::string> send(std::string_view request) { return respond(*engine, kPort, request); }

    std::size_t spine_length() { return engine->audit_spine->lock()->size(); }
};

struct Parsed {
    std::string method;
    std::string path;
};

// Splits a framed response into status line and body, checking the framing.
struct Reply {
    std::string status;
    std::string content_type;
    std::string body;
};

Reply unframe(const std::string& bytes) {
    Reply reply;
    const std::size_t head_end = bytes.find("\r\n\r\n");
    EXPECT_NE(head_end, std::string::npos) << bytes;
    if (head_end == std::string::npos) return reply;
    reply.body = bytes.substr(head_end + 4);
    const std::string head = bytes.substr(0, head_end);
    const std::size_t status_end = head.find("\r\n");
    reply.status = head.substr(9, status_end - 9);
    const std::size_t type_at = head.find("Content-Type: ") + 14;
    reply.content_type = head.substr(type_at, head.find("\r\n", type_at) - type_at);
    return reply;
}

TEST(HudRequestLine, SplitsAtRunsOfUnicodeWhiteSpaceOnTheFirstLine) {
    struct Case {
        const char* name;
        std::string request;
        std::optional<Parsed> expected;
    };
    const std::vector<Case> cases = {
        {"plain request", "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n", Parsed{"GET", "/api/status"}},
        {"tabs", "GET\t/api/status\tHTTP/1.1\r\n", Parsed{"GET", "/api/status"}},
        {"leading and repeated spaces, no line end", "   GET    /   HTTP/1.1", Parsed{"GET", "/"}},
        {"LF without CR", "POST /api/alert HTTP/1.1\nOrigin: x\n\n", Parsed{"POST", "/api/alert"}},
        {"ideographic space", "GET\u3000/x", Parsed{"GET", "/x"}},
        {"next line", "GET\u0085/x", Parsed{"GET", "/x"}},
        {"no-break space", "GET\u00A0/x", Parsed{"GET", "/x"}},
        {"vertical tab and form feed", "GET\v\f/x", Parsed{"GET", "/x"}},
        {"only the first line counts", "GET /a\nPOST /b HTTP/1.1\r\n", Parsed{"GET", "/a"}},
        {"invalid byte becomes U+FFFD", "GET /caf\xff HTTP/1.1", Parsed{"GET", "/caf\uFFFD"}},
        {"truncated sequence becomes U+FFFD", "GET /\xe2\x82", Parsed{"GET", "/\uFFFD"}},
        {"bad byte in the method", "\xff /x", Parsed{"\uFFFD", "/x"}},
        {"empty first line", "\r\nGET / HTTP/1.1\r\n", std::nullopt},
        {"lone method", "GET\r\n", std::nullopt},
        {"lone method, no line end", "GET", std::nullopt},
        {"nothing", "", std::nullopt},
        {"white space only", " \t\u3000 \r\n", std::nullopt},
        {"second word on the next line", "GET\r\n/api/status", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parse_request_line(c.request);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->method, c.expected->method) << c.name;
        EXPECT_EQ(got->path, c.expected->path) << c.name;
    }
}

// An ASCII line skips decoding; it must find the words that decoding finds.
// Every ASCII byte is tried as separator, inside a word, and at either end,
// with the line endings and line cuts the general path handles.
TEST(HudRequestLine, AsciiLinesSplitAsTheUnicodePathSplitsThem) {
    std::vector<std::string> requests = {"", "GET", "GET /", " GET / ", "GET\r\n/x", "\r\nGET /", "GET /\r", "GET /\r\r\n",
                                         "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "POST /api/alert?id=A%2FB HTTP/1.1\n"};
    for (int byte = 0; byte < 0x80; ++byte) {
        const std::string b(1, static_cast<char>(byte));
        for (const std::string& request : {"GET" + b + "/x" + b + "HTTP/1.1\r\n", b + "GET /" + b, "G" + b + "T /p" + b + "q",
                                           b + b + "GET" + b + b + "/" + b + b, b, b + b + "/x"}) {
            requests.push_back(request);
        }
    }
    for (const std::string& request : requests) {
        const auto fast = parse_request_line(request);
        const auto general = parse_request_line_by_code_points(request);
        ASSERT_EQ(fast.has_value(), general.has_value()) << testing::PrintToString(request);
        if (!fast) continue;
        EXPECT_EQ(fast->method, general->method) << testing::PrintToString(request);
        EXPECT_EQ(fast->path, general->path) << testing::PrintToString(request);
    }
}

TEST(HudQueryParameter, FindsAndPercentDecodesTheFirstMatch) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"raw id with slashes", "/api/alert?id=CPPP/2026/IT/4412", "CPPP/2026/IT/4412"},
        {"percent-encoded", "/api/alert?id=CPPP%2F2026%2fIT%2F4412", "CPPP/2026/IT/4412"},
        {"among other parameters", "/api/alert?x=1&id=GEM/2026/MED/1094&y=2", "GEM/2026/MED/1094"},
        {"first of two wins", "/api/alert?id=A&id=B", "A"},
        {"empty value", "/api/alert?id=", ""},
        {"no equals sign", "/api/alert?id", ""},
        {"plus stays plus", "/api/alert?id=a+b", "a+b"},
        {"stray percent kept", "/api/alert?id=100%25%zz%4", "100%%zz%4"},
        {"decoded bad byte becomes U+FFFD", "/api/alert?id=%FFx", "\uFFFDx"},
        {"multi-byte decoded", "/api/alert?id=%E2%82%B9", "\u20B9"},
        {"absent", "/api/alert?ids=1&xid=2", std::nullopt},
        {"no query", "/api/alert", std::nullopt},
        {"name is compared whole", "/api/alert?i=1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query_parameter(c.path, "id"), c.expected) << c.name;
    }
}

TEST(HudOrigin, OnlyThePageItselfOrNoOriginMayPost) {
    const std::string long_path = "POST /api/alert?id=GEM/2026/B/89410&pad=" + std::string(kReadLimit, 'x');
    struct Case {
        const char* name;
        std::string received;
        bool permitted;
    };
    const std::vector<Case> cases = {
        {"no Origin", "POST /api/alert HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", true},
        {"own address", "POST /api/alert HTTP/1.1\r\nOrigin: http://127.0.0.1:8080\r\n\r\n", true},
        {"own host name", "POST /api/alert HTTP/1.1\r\nOrigin: http://localhost:8080\r\n\r\n", true},
        {"name in lower case, value padded", "POST /a HTTP/1.1\r\norigin:   http://127.0.0.1:8080 \r\n\r\n", true},
        {"LF line endings", "POST /a HTTP/1.1\nOrigin: http://localhost:8080\n\n", true},
        {"Origin in the body is not a header", "POST /a HTTP/1.1\r\n\r\nOrigin: http://evil.example\r\n", true},
        {"foreign site", "POST /api/alert HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", false},
        {"other port", "POST /api/alert HTTP/1.1\r\nOrigin: http://127.0.0.1:8081\r\n\r\n", false},
        {"https scheme", "POST /api/alert HTTP/1.1\r\nOrigin: https://127.0.0.1:8080\r\n\r\n", false},
        {"opaque origin", "POST /api/alert HTTP/1.1\r\nORIGIN: null\r\n\r\n", false},
        {"trailing slash", "POST /api/alert HTTP/1.1\r\nOrigin: http://localhost:8080/\r\n\r\n", false},
        {"one good, one bad", "POST /a HTTP/1.1\r\nOrigin: http://localhost:8080\r\nOrigin: http://x\r\n\r\n", false},
        {"bare request line, headers never begun", "POST /api/alert", false},
        {"request line only", "POST /api/alert HTTP/1.1\r\n", false},
        {"headers not ended", "POST /api/alert HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n", false},
        {"own Origin, headers not ended", "POST /a HTTP/1.1\r\nOrigin: http://localhost:8080\r\n", false},
        {"empty line cut after its CR", "POST /a HTTP/1.1\r\nHost: x\r\n\r", false},
        {"full read, headers cut off", "POST /a HTTP/1.1\r\nHost: x\r\nX: " + std::string(kReadLimit - 30, 'y'), false},
        {"full read, request line cut off", long_path.substr(0, kReadLimit), false},
        {"full read, headers ended inside it",
         "POST /a HTTP/1.1\r\n\r\n" + std::string(kReadLimit - 20, 'b'), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_request(c.received, kPort).permits_post(), c.permitted) << c.name;
    }
}

TEST(HudRequestEnd, OnlyAPostWaitsForTheEndOfItsHeaders) {
    struct Case {
        const char* name;
        const char* received;
        bool reads_on;
    };
    const std::vector<Case> cases = {
        {"POST request line cut", "POST /api/al", true},
        {"POST request line alone", "POST /api/alert?id=GEM/2026/B/89410 HTTP/1.1\r\n", true},
        {"POST header line cut", "POST /a HTTP/1.1\r\nOrigin: http://evil", true},
        {"POST empty line cut after its CR", "POST /a HTTP/1.1\r\nHost: x\r\n\r", true},
        {"POST headers ended", "POST /a HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", false},
        {"POST headers ended with LF only", "POST /a HTTP/1.1\nHost: x\n\n", false},
        {"POST headers ended, body to come", "POST /a HTTP/1.1\r\nContent-Length: 9\r\n\r\n{", false},
        {"GET answers from what it has", "GET /api/status HTTP/1.1\r\nHost: x\r\n", false},
        {"GET request line cut", "GET /api/sta", false},
        {"method in lower case is no POST", "post /api/alert HTTP/1.1\r\n", false},
        {"one word is no request", "POST", false},
        {"empty first line is no request", "\r\nPOST /api/alert HTTP/1.1\r\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_request(c.received, kPort).is_unfinished_post(), c.reads_on) << c.name;
    }
}

// Where the headers end is read once, with the request line and the
// Origin, whatever the line endings and whatever follows.
TEST(HudRequestEnd, TheHeadersEndAtTheFirstEmptyLine) {
    struct Case {
        const char* name;
        std::string received;
        bool headers_ended;
        bool read_limit_reached;
    };
    const std::vector<Case> cases = {
        {"GET with CR LF endings", "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n", true, false},
        {"GET with LF endings", "GET / HTTP/1.1\nHost: x\n\n", true, false},
        {"GET without headers", "GET / HTTP/1.1\r\n\r\n", true, false},
        {"GET with mixed endings", "GET / HTTP/1.1\nHost: x\r\n\n", true, false},
        {"GET cut in its headers", "GET / HTTP/1.1\r\nHost: x\r\n", false, false},
        {"GET request line alone", "GET / HTTP/1.1\r\n", false, false},
        {"GET with a second request after it", "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", true, false},
        {"GET with a byte after its headers", "GET / HTTP/1.1\r\n\r\nx", true, false},
        {"GET whose empty line lost its LF", "GET / HTTP/1.1\r\nHost: x\r\n\r", false, false},
        {"headers ending exactly at the read limit",
         "GET / HTTP/1.1\r\nX: " + std::string(kReadLimit - 23, 'y') + "\r\n\r\n", true, true},
        {"a full read with the headers cut off", "GET / HTTP/1.1\r\nX: " + std::string(kReadLimit - 19, 'y'), false,
         true},
        {"nothing", "", false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.received.size() <= kReadLimit) << c.name;
        const Request request = parse_request(c.received, kPort);
        EXPECT_EQ(request.headers_ended, c.headers_ended) << c.name;
        EXPECT_EQ(request.read_limit_reached, c.read_limit_reached) << c.name;
    }
}

TEST(HudStatus, IsTheFixedDocumentWithTheListeningPort) {
    EXPECT_EQ(status_document(8080),
              R"({"active_auctions":2,"active_tenders":3,"app":"Quillon","port":8080,"ram_mb":11.4,)"
              R"("status":"ACTIVE_SENTINEL","version":"1.0.0"})");
}

TEST(HudFrame, WritesTheHeadersInOrderAndCountsBytes) {
    EXPECT_EQ(frame({"200 OK", "text/plain", "\u20B9"}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
              "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n\u20B9");
}

TEST_F(HudHandlerTest, RoutesGetRequestsExactly) {
    struct Case {
        const char* request;
        const char* status;
        const char* content_type;
    };
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\n\r\n", "200 OK", "text/html; charset=utf-8"},
        {"GET /api/status HTTP/1.1\r\n\r\n", "200 OK", "application/json"},
        {"GET /api/tenders HTTP/1.1\r\n\r\n", "200 OK", "application/json"},
        {"GET /api/auctions HTTP/1.1\r\n\r\n", "200 OK", "application/json"},
        {"GET /api/status?x=1 HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"GET /api/status/ HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"get /api/status HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"GET /api/stat", "404 NOT FOUND", "text/plain"},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"GET /api/alert HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"POST / HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"POST /api/status HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"PUT /api/alert HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"GET /\xff HTTP/1.1\r\n\r\n", "404 NOT FOUND", "text/plain"},
        {"GET /api/status HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", "200 OK", "application/json"},
    };
    for (const Case& c : cases) {
        const auto bytes = send(c.request);
        ASSERT_TRUE(bytes.has_value()) << c.request;
        const Reply reply = unframe(*bytes);
        EXPECT_EQ(reply.status, c.status) << c.request;
        EXPECT_EQ(reply.content_type, c.content_type) << c.request;
        if (reply.status.starts_with("404")) {
            EXPECT_EQ(reply.body, "Not Found") << c.request;
        }
    }
    EXPECT_EQ(spine_length(), 0u);
    EXPECT_EQ(unframe(*send("GET / HTTP/1.1\r\n\r\n")).body, kHudPage);
}

// The server answers GETs from responses framed once per port; each must
// be byte for byte what respond() gives, and everything else must go through.
TEST_F(HudHandlerTest, KeptResponsesAreWhatRespondGives) {
    const Responder responder(engine, kPort);
    const std::vector<std::string> requests = {
        "GET / HTTP/1.1\r\n\r\n",
        "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /api/tenders HTTP/1.1\r\n\r\n",
        "GET\t/api/auctions",
        "GET /api/status?x=1 HTTP/1.1\r\n\r\n",
        "GET /nothing HTTP/1.1\r\n\r\n",
        "get / HTTP/1.1\r\n\r\n",
        "GET\u3000/api/status",
        "POST /api/status HTTP/1.1\r\n\r\n",
        "POST /api/alert HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n",
        "",
        "GET",
    };
    for (const std::string& request : requests) {
        const auto kept = responder.respond(request);
        const auto made = send(request);
        ASSERT_EQ(kept.has_value(), made.has_value()) << request;
        if (!kept) continue;
        EXPECT_EQ(kept->bytes(), *made) << request;
    }
    // A different port is a different status document.
    EXPECT_NE(Responder(engine, 9090).respond("GET /api/status HTTP/1.1\r\n\r\n")->bytes(),
              responder.respond("GET /api/status HTTP/1.1\r\n\r\n")->bytes());
    // An alert through the responder dispatches, like one through respond().
    const auto alert = responder.respond("POST /api/alert HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(unframe(std::string(alert->bytes())).status, "200 OK");
    EXPECT_EQ(spine_length(), 1u);
}

TEST_F(HudHandlerTest, NoRequestLineMeansNoResponse) {
    for (const char* request : {"", "\r\n", "\r\nGET / HTTP/1.1\r\n", "GET", "GET\r\n/api/status", "  \t "}) {
        EXPECT_EQ(send(request), std::nullopt) << '"' << request << '"';
    }
}

TEST_F(HudHandlerTest, AlertDispatchesTheRequestedTender) {
    struct Case {
        const char* request;
        const char* tender_id;
    };
    const std::vector<Case> cases = {
        {"POST /api/alert?id=CPPP/2026/IT/4412 HTTP/1.1\r\n\r\n", "CPPP/2026/IT/4412"},
        {"POST /api/alert?id=GEM%2F2026%2FMED%2F1094 HTTP/1.1\r\n\r\n", "GEM/2026/MED/1094"},
        {"POST /api/alert HTTP/1.1\r\n\r\n", "GEM/2026/B/89410"},
        {"POST /api/alert?other=1\n\n", "GEM/2026/B/89410"},
        {"POST /api/alerts/anything?id=GEM/2026/B/89410 HTTP/1.1\r\n\r\n", "GEM/2026/B/89410"},
        {"POST /api/alert?id=CPPP/2026/IT/4412 HTTP/1.1\r\nOrigin: http://localhost:8080\r\n\r\n",
         "CPPP/2026/IT/4412"},
    };
    std::size_t dispatched = 0;
    for (const Case& c : cases) {
        const Reply reply = unframe(send(c.request).value_or(""));
        EXPECT_EQ(reply.status, "200 OK") << c.request;
        EXPECT_EQ(reply.content_type, "application/json") << c.request;
        const auto result = nlohmann::json::parse(reply.body, nullptr, false);
        ASSERT_TRUE(result.is_object()) << c.request << ": " << reply.body;
        EXPECT_EQ(result["tender_id"], c.tender_id) << c.request;
        EXPECT_EQ(result["recipient"], "+919876543210") << c.request;
        EXPECT_EQ(spine_length(), ++dispatched) << c.request;
    }
}

TEST_F(HudHandlerTest, RefusedOrFailedAlertsLeaveTheSpineAlone) {
    const char* const kForbidden =
        "HTTP/1.1 403 FORBIDDEN\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
        "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nForbidden";
    struct Case {
        const char* request;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"POST /api/alert?id=NOPE/1 HTTP/1.1\r\n\r\n",
         "HTTP/1.1 500 ERROR\r\nContent-Type: application/json\r\nContent-Length: 40\r\n"
         "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"
         R"({"error":"Tender ID 'NOPE/1' not found"})"},
        {"POST /api/alert?id=%22%5C%0A HTTP/1.1\r\n\r\n",
         "HTTP/1.1 500 ERROR\r\nContent-Type: application/json\r\nContent-Length: 40\r\n"
         "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"
         R"({"error":"Tender ID '\"\\\n' not found"})"},
        {"POST /api/alert?id=GEM/2026/B/89410 HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", kForbidden},
        {"POST /api/alert?id=GEM/2026/B/89410 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n", kForbidden},
        {"POST /api/alert", kForbidden},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.request), c.expected) << c.request;
        EXPECT_EQ(spine_length(), 0u) << c.request;
    }
}

}  // namespace
}  // namespace quillon::hud
