// Under ThreadSanitizer (tests/CMakeLists.txt): alerts answered by the audit log's flush thread.
// tsan: HudAuditLog.*
// The HUD's pure request handler: request bytes in, response bytes out.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/audit/log_writer.hpp"
#include "platform/log_file.hpp"
#include "ui/http_handler.hpp"
#include "ui/hud_page.hpp"
#include "ui/hud_query.hpp"
#include "ui/hud_render.hpp"
#include "support/scratch.hpp"

namespace quillon::hud {
namespace {

// Checks the HUD's request handling as a function from bytes to bytes, with no socket involved:
// the tests parse raw requests, send them through respond() or a Responder, and compare the reply
// whole or after unframe() has split it. The fixtures hold the engine that send() works on; the
// derived one swaps the seed data for a small catalogue with hostile texts. The spine's length is
// the evidence of whether an alert was dispatched. Several tests give the same request to
// respond() and to a Responder, since the two paths must agree on the bytes.
constexpr std::uint16_t kPort = 8080;

// A fresh seed engine per test, with verbs for what a client does to it.
class HudHandlerTest : public ::testing::Test {
protected:
    // Left assignable because the derived fixture's constructor puts an engine with its own
    // catalogue here. send() and spine_length() read the member at each call, so they follow the
    // change. GoogleTest builds a new fixture object for each test, which is why tests may expect
    // the spine to start at length 0.
    EngineHandle engine = make_engine();

    // An empty optional means the bytes held no request line and nothing is to be sent. Tests that
    // dereference the result directly rely on having passed at least a method and a path on the
    // first line.
    std::optional<std::string> send(std::string_view request) { return respond(*engine, kPort, request); }

    // Each dispatched alert adds one entry and a refused or failed one adds none, so comparing
    // this number around a request tells the two apart even where the status alone would not prove
    // it.
    std::size_t spine_length() { return engine->audit_spine->lock()->size(); }
};

// Owns its strings, so an expected value can sit in a case table. Wrapped in an optional there,
// the empty state stands for "the parser must find no request line".
struct Parsed {
    std::string method;
    std::string path;
};

// Splits a framed response into status line and body, checking the framing.
struct Reply {
    // The status line without its protocol version, for example "200 OK" or "404 NOT FOUND".
    std::string status;
    std::string content_type;
    // Everything after the first empty line, exactly as received. Content-Length is not compared
    // with it here; the tests that spell out a whole reply do that.
    std::string body;
};

// The ASSERT macros return without a value and so cannot be used in a function that returns a
// Reply. A missing empty line is recorded with EXPECT instead, and the blank Reply that comes back
// makes the caller's own comparisons fail too, without stopping the test.
Reply unframe(const std::string& bytes) {
    Reply reply;
    // The first empty line is the one that counts: a body may hold empty lines of its own and must
    // stay in one piece.
    const std::size_t head_end = bytes.find("\r\n\r\n");
    EXPECT_NE(head_end, std::string::npos) << bytes;
    if (head_end == std::string::npos) return reply;
    reply.body = bytes.substr(head_end + 4);
    const std::string head = bytes.substr(0, head_end);
    // The head was cut before its last line end, so a reply with a status line alone gives npos
    // here. The subtraction below then still yields a huge count, which substr() clips to the end
    // of the text.
    const std::size_t status_end = head.find("\r\n");
    // "HTTP/1.1 " takes nine characters. For "HTTP/1.1 200 OK" the line ends at 15, so six
    // characters from position 9 give "200 OK".
    reply.status = head.substr(9, status_end - 9);
    // The 14 is the length of "Content-Type: ". The search needs the header to be present, spelled
    // and spaced just so, which is how frame() writes it.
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
    // The first line is cut off before it is split, so a word on the second line never completes a
    // lone method, and an empty first line is not skipped in search of a later one. Two bytes of
    // an unfinished three-byte sequence give one U+FFFD, not two. When adding a case, mind that a
    // \x escape swallows every hex digit after it; here a space, a quote or another escape ends
    // each one.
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
        // Must be an ASSERT: the lines below dereference both optionals, and only equal presence,
        // together with the skip for an empty result, makes that valid.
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
    // Fixed shapes that the loop below does not build: an empty request, lone words, stray and
    // doubled CRs, and full requests with headers. With six shapes for each of 128 bytes, the test
    // compares 10 + 768 = 778 requests.
    std::vector<std::string> requests = {"", "GET", "GET /", " GET / ", "GET\r\n/x", "\r\nGET /", "GET /\r", "GET /\r\r\n",
                                         "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "POST /api/alert?id=A%2FB HTTP/1.1\n"};
    for (int byte = 0; byte < 0x80; ++byte) {
        // Built by count and not from a C string, so that byte 0 becomes a string of length one.
        // The additions below keep it as an ordinary character in the middle of a request.
        const std::string b(1, static_cast<char>(byte));
        // The byte stands in turn between words, at both ends, inside both words, doubled
        // everywhere, alone, and doubled before a single word. For a line feed the first shape is
        // cut after "GET", so both parsers must report no request line; for a letter the same
        // shape is one long word.
        for (const std::string& request : {"GET" + b + "/x" + b + "HTTP/1.1\r\n", b + "GET /" + b, "G" + b + "T /p" + b + "q",
                                           b + b + "GET" + b + b + "/" + b + b, b, b + b + "/x"}) {
            requests.push_back(request);
        }
    }
    for (const std::string& request : requests) {
        const auto fast = parse_request_line(request);
        // The general parser serves as the reference. A change to what counts as white space or as
        // a line end has to reach both functions, or some byte in this table will tell them apart.
        const auto general = parse_request_line_by_code_points(request);
        // PrintToString shows control bytes as escapes, so a failure names the byte that caused it
        // instead of printing it raw.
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
    // An id that is present but empty gives an empty string, and only an absent name gives
    // nullopt; the alert route falls back to its default tender in the second case. Escapes that
    // are not two hex digits stay as written: in "100%25%zz%4" only "%25" is decoded, which leaves
    // "100%%zz%4". A plus sign is kept here, unlike in form_pairs(), which turns it into a space.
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
    // Longer than one read can hold, so cutting it at kReadLimit leaves a request line with no
    // end. Whatever headers followed would be unknown to the parser.
    const std::string long_path = "POST /api/alert?id=GEM/2026/B/89410&pad=" + std::string(kReadLimit, 'x');
    struct Case {
        const char* name;
        std::string received;
        bool permitted;
    };
    // A missing Origin is accepted only once the empty line has been seen, because until then an
    // Origin may still be to come. Every Origin given must match, so one good value does not
    // excuse a bad one, and the match takes in scheme, host, port and the lack of a trailing
    // slash. The padded cases fill a read exactly: the text before the y's is 30 bytes, and the
    // one before the b's is 20.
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
    // A POST is read on until its empty line because its Origin decides whether it may act; its
    // body is not waited for. A GET is answered from what has arrived, even with its path cut
    // short. Bytes that do not yet hold both a method and a path, such as "POST" alone, do not
    // count as an unfinished POST.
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
        // Set by the amount received and not by what it holds, so it can be true together with
        // headers_ended: a request may end on the very last byte of a full read.
        bool read_limit_reached;
    };
    // The two long cases come to exactly kReadLimit. "GET / HTTP/1.1", its line end and "X: " are
    // 19 bytes; with the final four for CR LF CR LF that makes 23, hence the two different
    // subtractions.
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
        // Checks the table itself: one read holds no more than kReadLimit bytes, so a longer case
        // would test an input outside what the parser is meant to be given.
        ASSERT_TRUE(c.received.size() <= kReadLimit) << c.name;
        const Request request = parse_request(c.received, kPort);
        EXPECT_EQ(request.headers_ended, c.headers_ended) << c.name;
        EXPECT_EQ(request.read_limit_reached, c.read_limit_reached) << c.name;
    }
}

TEST(HudStatus, IsTheFixedDocumentWithTheListeningPort) {
    // The arguments are port, tenders, auctions, while the document lists its keys in alphabetical
    // order. So the 2 for auctions comes before the 3 for tenders, and swapping the two arguments
    // would show here.
    EXPECT_EQ(status_document(8080, 3, 2),
              R"({"active_auctions":2,"active_tenders":3,"app":"Quillon","port":8080,"ram_mb":11.4,)"
              R"("status":"ACTIVE_SENTINEL","version":"1.0.0"})");
}

TEST(HudStatus, AnAuditLogsStateTakesItsPlaceAmongTheSortedKeys) {
    struct Case {
        // No value means that no audit log is in use, and the key is then left out altogether
        // instead of being written as null or empty.
        std::optional<std::string> audit_log;
        const char* document;
    };
    // "audit_log" sorts after "app" and before "port". A failure's text goes in as given, after
    // "failed: ".
    const std::vector<Case> cases = {
        {std::nullopt, R"({"active_auctions":2,"active_tenders":3,"app":"Quillon","port":8080,"ram_mb":11.4,)"
                       R"("status":"ACTIVE_SENTINEL","version":"1.0.0"})"},
        {"ok", R"({"active_auctions":2,"active_tenders":3,"app":"Quillon","audit_log":"ok","port":8080,)"
               R"("ram_mb":11.4,"status":"ACTIVE_SENTINEL","version":"1.0.0"})"},
        {"failed: File too large",
         R"({"active_auctions":2,"active_tenders":3,"app":"Quillon","audit_log":"failed: File too large",)"
         R"("port":8080,"ram_mb":11.4,"status":"ACTIVE_SENTINEL","version":"1.0.0"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_document(8080, 3, 2, c.audit_log), c.document) << c.audit_log.value_or("no log");
    }
}

// The Responder frames its replies once at the start, but the log's state
// changes under it: the status is made for each request.
TEST(HudAuditLog, TheStatusFollowsTheLogAndAnAlertCarriesItsReceipt) {
    namespace fs = std::filesystem;
    const fs::path folder = testing_support::scratch_path("quillon-hud-audit-log");
    // A run that stopped early may have left its folder behind. Removing it first gives this test
    // a new file, so the first alert can be expected to carry sequence number 1.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "alerts.jsonl").string();
    // The second flush fails, as a disk would fail it; the fault goes with
    // the test, after the engine (and its writer's thread) below.
    struct Cleared {
        // Running this from a destructor also covers the ASSERTs below, which leave the test
        // early; the fault would otherwise still be set for whichever test uses a LogFile next.
        ~Cleared() { platform::LogFile::inject_fault({}); }
    } const cleared;
    platform::LogFile::inject_fault([flushes = 0](platform::LogFile::Call call) mutable -> std::optional<std::string> {
        // The order of the two conditions matters: any other kind of call returns before the
        // counter moves, so only sync_data calls are counted. The first passes, the second fails,
        // and from the third on they pass again. The lambda is mutable because the count lives in
        // its own capture.
        if (call != platform::LogFile::Call::sync_data || ++flushes != 2) return std::nullopt;
        return "Input/output error";
    });
    const EngineHandle engine = make_engine();
    auto writer = AuditLogWriter::open(path, {});
    ASSERT_TRUE(writer) << writer.error().message;
    (*writer)->attach(engine->audit_spine);
    // Comes after attach() because the move empties *writer; from here on the engine owns the log.
    engine->audit_log = std::move(*writer);
    // Built while the log is still healthy. If the status were kept from this moment, the last
    // check would still see "ok" after the failed flush.
    const Responder responder(engine, kPort);
    // value() throws if there is no reply, so a missing one fails the test at once. unframe()
    // copies what it needs into strings of its own, and nothing returned here refers to the
    // temporary reply.
    const auto send = [&](std::string_view request) { return unframe(responder.respond(request).value().rest()); };
    constexpr std::string_view kStatus = "GET /api/status HTTP/1.1\r\n\r\n";
    constexpr std::string_view kAlert = "POST /api/alert HTTP/1.1\r\n\r\n";

    EXPECT_EQ(send(kStatus).body, status_document(kPort, 3, 2, "ok"));
    const Reply answered = send(kAlert);
    ASSERT_EQ(answered.status, "200 OK") << answered.body;
    const auto result = nlohmann::json::parse(answered.body);
    // The first alert on a new spine, so its receipt carries sequence number 1.
    EXPECT_EQ(result["seq"], 1);
    EXPECT_EQ(result["entry_hash"].get<std::string>().size(), 64U);

    // The second alert meets the injected fault, and its reply is an error: the client is not told
    // 200 when the log could not be flushed. This reply names the log's path, whereas the status
    // below gives only the reason.
    const Reply refused = send(kAlert);
    EXPECT_EQ(refused.status, "500 ERROR");
    EXPECT_EQ(refused.body, nlohmann::json({{"error", "audit log " + path + ": Input/output error"}}).dump());
    EXPECT_EQ(send(kStatus).body, status_document(kPort, 3, 2, "failed: Input/output error"));
    // Destroys the writer before its folder goes, so the log is no longer in use when its file is
    // removed.
    engine->audit_log.reset();
    fs::remove_all(folder);
}

TEST(HudFrame, WritesTheHeadersInOrderAndCountsBytes) {
    // The rupee sign is one character but three bytes in UTF-8, so a length of 3 shows that bytes
    // are counted.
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
    // Paths and methods are compared whole and with their case: a trailing slash, a query on the
    // status route, or "get" in lower case all give 404. A path cut short is answered as it
    // stands. The last case shows that a foreign Origin does not stop a GET; that check belongs to
    // POST.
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
    // Several cases name the alert route with the wrong method, or use POST on another route. None
    // of them may have dispatched anything.
    EXPECT_EQ(spine_length(), 0u);
    EXPECT_EQ(unframe(*send("GET / HTTP/1.1\r\n\r\n")).body, kHudPage);
}

// The server answers GETs from responses framed once per port; each must
// be byte for byte what respond() gives, and everything else must go through.
TEST_F(HudHandlerTest, KeptResponsesAreWhatRespondGives) {
    const Responder responder(engine, kPort);
    // Mixes paths whose replies are kept with requests that must fall through to the ordinary
    // handler. A successful alert is left out and tried separately below, because two dispatches
    // never give the same reply.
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
        auto kept = responder.respond(request);
        const auto made = send(request);
        // Both paths must also agree on when there is nothing to send, as for the last two
        // requests in the list.
        ASSERT_EQ(kept.has_value(), made.has_value()) << request;
        if (!kept) continue;
        EXPECT_EQ(kept->rest(), *made) << request;
    }
    // A different port is a different status document.
    EXPECT_NE(Responder(engine, 9090).respond("GET /api/status HTTP/1.1\r\n\r\n")->rest(),
              responder.respond("GET /api/status HTTP/1.1\r\n\r\n")->rest());
    // An alert through the responder dispatches, like one through respond().
    auto alert = responder.respond("POST /api/alert HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(unframe(alert->rest()).status, "200 OK");
    // Only the alert just sent counts. The one with the foreign Origin went through both paths in
    // the loop above and was refused in each.
    EXPECT_EQ(spine_length(), 1u);
}

TEST_F(HudHandlerTest, NoRequestLineMeansNoResponse) {
    // None of these has two words on its first line. That includes the third, where a valid
    // request follows an empty line, and the fifth, where the path is on the next line.
    for (const char* request : {"", "\r\n", "\r\nGET / HTTP/1.1\r\n", "GET", "GET\r\n/api/status", "  \t "}) {
        EXPECT_EQ(send(request), std::nullopt) << '"' << request << '"';
    }
}

TEST_F(HudHandlerTest, AlertDispatchesTheRequestedTender) {
    struct Case {
        const char* request;
        const char* tender_id;
    };
    // Without an id the alert goes to GEM/2026/B/89410, also when the query holds only other
    // names. Unlike the GET routes, this one accepts a longer path that begins with /api/alert.
    // The id may come raw or percent-encoded.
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
        // A missing reply becomes empty text, which unframe() reports as a failure, so the
        // optional is never dereferenced while empty.
        const Reply reply = unframe(send(c.request).value_or(""));
        EXPECT_EQ(reply.status, "200 OK") << c.request;
        EXPECT_EQ(reply.content_type, "application/json") << c.request;
        // With exceptions turned off, text that is not JSON gives a discarded value. That is no
        // object, so the next line stops the test and prints the body.
        const auto result = nlohmann::json::parse(reply.body, nullptr, false);
        ASSERT_TRUE(result.is_object()) << c.request << ": " << reply.body;
        EXPECT_EQ(result["tender_id"], c.tender_id) << c.request;
        EXPECT_EQ(result["recipient"], "+919876543210") << c.request;
        // All cases share one engine, so the expected length grows by one each time. An alert
        // dispatched twice or not at all shows up at the case that caused it.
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
    // Both errors come to 40 bytes. The fixed text is 34 and NOPE/1 adds six; the second id
    // decodes to a quote, a backslash and a line feed, each of which JSON writes as two
    // characters, again six. The length is therefore that of the escaped body. The last two cases
    // are refused because their headers never ended.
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


// Query strings are form-encoded: "+" is a space and escapes are bytes.
TEST(HudQueryForm, DecodesPairsAsAFormSendsThem) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* query;
        Pairs expected;
    };
    // Empty pieces are kept as pairs of empty strings: "a&&b" gives three pairs and an empty query
    // gives one, so it is up to the caller to pass over them. Names are decoded as well as values,
    // which makes "%71" the same parameter as "q". Incomplete escapes stay as typed.
    const std::vector<Case> cases = {
        {"q=solar+pumps&min=5", {{"q", "solar pumps"}, {"min", "5"}}},
        {"q=%E2%82%B9%20%2B%26%3D", {{"q", "\u20B9 +&="}}},
        {"q=100%&limit", {{"q", "100%"}, {"limit", ""}}},
        {"q=%zz%4", {{"q", "%zz%4"}}},
        {"", {{"", ""}}},
        {"a&&b", {{"a", ""}, {"", ""}, {"b", ""}}},
        {"%71=x", {{"q", "x"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(form_pairs(c.query), c.expected) << c.query;
}

TEST(HudQueryForm, JavaScriptStringsEscapeWhatCouldEndThemOrTheScript) {
    EXPECT_EQ(js_string_escape("a'b\"c\\d</script>\n\r\t\u2028\u2029\u20B9"),
              "a\\'b\\\"c\\\\d\\u003C/script\\u003E\\n\\r\\u0009\\u2028\\u2029\u20B9");
    // Each character is replaced once. The ampersands that the replacements bring in, as in
    // "&lt;", are not escaped a second time.
    EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

// Fills the fields the tests look at and takes the category separately, because a search looks
// there too: "solar" finds T/3 by its category alone.
Tender tender(std::string id, std::string title, double value, std::string category = "Works") {
    Tender t;
    t.tender_id = std::move(id);
    t.title = std::move(title);
    t.ministry_dept = "Dept & Co";
    t.estimated_value_inr = value;
    // Two per cent of the value, so the page's amounts can be worked out by hand: 12,345,678 gives
    // 246,913.56, shown as 2.47 L.
    t.emd_amount_inr = value / 50;
    t.bid_end_date = "2027-01-01 10:00";
    t.category = std::move(category);
    t.location = "Pune";
    return t;
}

// Only the id matters to the list tests; fields not set here keep whatever default BankAuction
// gives them.
BankAuction auction(std::string id) {
    BankAuction a;
    a.property_id = std::move(id);
    a.bank_name = "Bank";
    return a;
}

// Each part would break out of a different context if left raw: the quote and bracket end a
// JavaScript call, the closing tag ends a script block, the double quote ends an HTML attribute,
// and the line feed and U+2028 stand for line breaks inside a string.
constexpr std::string_view kHostileId = "X/1'); alert('id</script><script>alert(1)</script>\"&\n\u2028";
constexpr std::string_view kHostileTitle = "<img src=x onerror=alert(1)> & \"quoted\" 'single'</td>";

// An engine built from a small loaded catalogue, hostile texts included.
class HudCatalogueTest : public HudHandlerTest {
protected:
    // The base fixture has already made a seed engine by the time this body runs. It is replaced
    // here before any test sends a request.
    HudCatalogueTest() {
        Catalogue catalogue = seed_catalogue();
        // The order matters, since lists keep it and the offsets in the tests count along it. The
        // values spread around 1e6 so that a minimum drops T/4 alone, and together they come to
        // 162,445,678.
        catalogue.tenders = {tender("T/1", "Solar Pumps", 12'345'678), tender(std::string(kHostileId), std::string(kHostileTitle), 1e7),
                             tender("T/3", "Road Works", 5e7, "Solar"), tender("T/4", "solar lamps", 1e5),
                             tender("T/5", "Bridge", 9e7)};
        catalogue.auctions = {auction("A/1"), auction("A/2"), auction("A/3")};
        engine = make_engine(std::move(catalogue));
    }

    // Returns the ids in the order of the reply, so a test checks selection and order in one
    // comparison. It serves both lists, taking tender_id where a row has one and property_id
    // otherwise.
    std::vector<std::string> ids(const std::string& path) {
        const Reply reply = unframe(*send("GET " + path + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(reply.status, "200 OK") << path;
        std::vector<std::string> found;
        for (const auto& row : nlohmann::json::parse(reply.body)) {
            found.push_back(row.contains("tender_id") ? row["tender_id"] : row["property_id"]);
        }
        return found;
    }
};

TEST_F(HudCatalogueTest, StatusCountsTheLoadedRecords) {
    const Reply reply = unframe(*send("GET /api/status HTTP/1.1\r\n\r\n"));
    // Five tenders and three auctions, as loaded, and not the seed's three and two.
    EXPECT_EQ(reply.body, status_document(kPort, 5, 3));
    EXPECT_NE(reply.body.find(R"("active_auctions":3,"active_tenders":5,)"), std::string::npos);
}

TEST_F(HudCatalogueTest, ListsSearchAndPageLikeTheOtherFrontEnds) {
    const std::string hostile(kHostileId);
    struct Case {
        std::string path;
        std::vector<std::string> expected;
    };
    // Filters apply first, then offset, then limit, and letter case is ignored in the search. For
    // example, "solar" with a minimum of 1e6 finds T/1 by title and T/3 by category but drops T/4,
    // worth 1e5. An offset past the end gives an empty list, even one too large for 64 bits. An
    // empty q or min means no filter, whereas an empty limit is refused in another test.
    const std::vector<Case> cases = {
        {"/api/tenders", {"T/1", hostile, "T/3", "T/4", "T/5"}},
        {"/api/tenders?q=SOLAR", {"T/1", "T/3", "T/4"}},
        {"/api/tenders?q=solar+pumps", {"T/1"}},
        {"/api/tenders?q=solar&min=1e6", {"T/1", "T/3"}},
        {"/api/tenders?min=-5&limit=2&offset=1", {hostile, "T/3"}},
        {"/api/tenders?offset=4", {"T/5"}},
        {"/api/tenders?offset=99999999999999999", {}},
        {"/api/tenders?offset=99999999999999999999999", {}},
        {"/api/tenders?", {"T/1", hostile, "T/3", "T/4", "T/5"}},
        {"/api/tenders?&q=solar&&limit=2&", {"T/1", "T/3"}},
        {"/api/tenders?q=%3Cimg", {hostile}},
        {"/api/tenders?q=", {"T/1", hostile, "T/3", "T/4", "T/5"}},
        {"/api/tenders?q=solar&min=", {"T/1", "T/3", "T/4"}},
        {"/api/auctions?limit=1&offset=1", {"A/2"}},
        {"/api/auctions?limit=1000", {"A/1", "A/2", "A/3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.path), c.expected) << c.path;
    // A page holds exactly the direct form that the whole list holds.
    const std::string whole = unframe(*send("GET /api/tenders HTTP/1.1\r\n\r\n")).body;
    const std::string part = unframe(*send("GET /api/tenders?limit=1&offset=1 HTTP/1.1\r\n\r\n")).body;
    // Strips the brackets from a page of one record and looks for the rest in the full list, so
    // the two ways of writing a record cannot drift apart unnoticed.
    EXPECT_NE(whole.find(part.substr(1, part.size() - 2)), std::string::npos);
}

TEST(HudQueryDefaults, AnyParameterCapsTheListAtAHundred) {
    Catalogue catalogue = seed_catalogue();
    catalogue.tenders.clear();
    // All 150 match "pumps", so any smaller count below comes from paging and not from the search.
    for (int i = 0; i < 150; ++i) catalogue.tenders.push_back(tender("T/" + std::to_string(i), "Pumps", 1e6));
    const EngineHandle engine = make_engine(std::move(catalogue));
    const auto count = [&](const std::string& path) {
        return nlohmann::json::parse(unframe(*respond(*engine, kPort, "GET " + path + " HTTP/1.1\r\n\r\n")).body).size();
    };
    // With no query the whole list is sent. Once any parameter appears the default limit of 100
    // applies: an offset of 100 leaves the last 50, and an explicit limit of 120 may go past the
    // default.
    EXPECT_EQ(count("/api/tenders"), 150u);
    EXPECT_EQ(count("/api/tenders?q=pumps"), 100u);
    EXPECT_EQ(count("/api/tenders?offset=100"), 50u);
    EXPECT_EQ(count("/api/tenders?limit=120"), 120u);
}

TEST_F(HudCatalogueTest, BadValuesAreRefusedNamingTheParameterAndUnknownNamesAreNotFound) {
    // Builds the full reply around a message. The text goes into the JSON unescaped, which works
    // only because the messages hold no double quote, backslash or control character. The header
    // that opens replies to other sites is absent, as this fixture serves a loaded catalogue.
    const auto refusal = [](std::string_view message) {
        const std::string body = std::string(R"({"error":")") + std::string(message) + "\"}";
        return "HTTP/1.1 400 BAD REQUEST\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    const std::string limit = refusal("parameter 'limit' must be a whole number from 1 to 1000");
    const std::string offset = refusal("parameter 'offset' must be a whole number of at least 0");
    const std::string min = refusal("parameter 'min' must be a finite number");
    const std::string q = refusal("parameter 'q' must be UTF-8 text");
    const std::string not_found =
        "HTTP/1.1 404 NOT FOUND\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
        "Connection: close\r\n\r\nNot Found";
    struct Case {
        const char* path;
        std::string expected;
    };
    // Each route knows its own names: auctions take no q, the page takes no limit, and the status
    // takes none at all, so a name out of place gives 404 even beside a good one. The plus in "+5"
    // decodes to a space, which is no digit. 1e400 is beyond a double's range and so not finite.
    // Bad UTF-8 in a search is refused, where query_parameter() would put in U+FFFD.
    const std::vector<Case> cases = {
        {"/api/tenders?limit=0", limit},       {"/api/tenders?limit=1001", limit},
        {"/api/tenders?limit=", limit},        {"/api/tenders?limit=+5", limit},
        {"/api/tenders?limit=5x", limit},      {"/api/tenders?limit=-1", limit},
        {"/api/auctions?limit=1.5", limit},    {"/api/tenders?offset=-1", offset},
        {"/api/auctions?offset=x", offset},
        {"/api/tenders?min=nan", min},         {"/api/tenders?min=inf", min},
        {"/api/tenders?min=1e400", min},       {"/api/tenders?min=+", min},
        {"/?min=abc", min},                    {"/api/tenders?q=%FF", q},
        {"/?q=%C3", q},                        {"/api/tenders?sort=1", not_found},
        {"/api/tenders?q=a&x=1", not_found},   {"/api/auctions?q=x", not_found},
        {"/?limit=5", not_found},              {"/?=", not_found},
        {"/api/status?limit=1", not_found},
        {"/api/tenders?limit=5&limit=6", refusal("parameter 'limit' is given more than once")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(std::string("GET ") + c.path + " HTTP/1.1\r\n\r\n"), c.expected) << c.path;
    }
}

TEST_F(HudCatalogueTest, ThePageShowsTheDataWithEveryTextEscapedForWhereItStands) {
    const Reply reply = unframe(*send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(reply.status, "200 OK");
    const std::string& page = reply.body;
    // The head and styles are the fixed page's.
    EXPECT_TRUE(page.starts_with(kHudPage.substr(0, kHudPage.find("<body>")))) << page.substr(0, 200);
    EXPECT_NE(page.find("5 Tenders</div>"), std::string::npos);
    // The five values add up to 162,445,678, which is 16.24 crore at ten million to the crore.
    EXPECT_NE(page.find("\u20B916.24 Cr Total Value"), std::string::npos);
    EXPECT_NE(page.find("3 Properties</div>"), std::string::npos);
    EXPECT_NE(page.find(">5 tenders match</p>"), std::string::npos);
    EXPECT_NE(page.find("<td><strong>\u20B91.23 Cr</strong></td>\n                    <td>\u20B92.47 L</td>"),
              std::string::npos);
    // The hostile texts appear only escaped.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    // Equal first and last positions mean that no second closing tag has slipped in from the data.
    EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));
    EXPECT_NE(page.find("<td><bdi>&lt;img src=x onerror=alert(1)&gt; &amp; &quot;quoted&quot; &#39;single&#39;&lt;/td&gt;"
                        "</bdi></td>"),
              std::string::npos);
    // The id stands in a JavaScript string inside an HTML attribute, so it is escaped for
    // JavaScript first and for HTML second. A quote becomes \' and then \&#39;. The browser undoes
    // them the other way round; with HTML escaping alone, the decoded quote would end the string.
    EXPECT_NE(page.find("onclick=\"testAlert('X/1\\&#39;); alert(\\&#39;id\\u003C/script\\u003E\\u003Cscript\\u003E"
                        "alert(1)\\u003C/script\\u003E\\&quot;&amp;\\n\\u2028')\""),
              std::string::npos);
    // The page's script encodes the id again for the query string, which query_parameter() then
    // decodes. Slashes and ampersands in an id survive the trip that way.
    EXPECT_NE(page.find("fetch('/api/alert?id=' + encodeURIComponent(id)"), std::string::npos);
}

TEST_F(HudCatalogueTest, ASearchRendersItsMatchesAndShowsItsValuesBack) {
    // The decoded minimum starts with a double quote and is no number, so the page route answers
    // with an error instead of showing the data unfiltered.
    const std::string bad = unframe(*send("GET /?q=solar&min=%221e6 HTTP/1.1\r\n\r\n")).status;
    EXPECT_EQ(bad, "400 BAD REQUEST");
    // The quote is part of the search text, so nothing matches, and the value must come back into
    // its input field escaped or it would end the attribute.
    const std::string found = unframe(*send("GET /?q=%22solar&min=1e6 HTTP/1.1\r\n\r\n")).body;
    EXPECT_NE(found.find(R"(value="&quot;solar")"), std::string::npos);
    EXPECT_NE(found.find(">0 tenders match</p>"), std::string::npos);
    const std::string two = unframe(*send("GET /?q=solar&min=1e6 HTTP/1.1\r\n\r\n")).body;
    EXPECT_NE(two.find(">2 tenders match</p>"), std::string::npos);
    // The minimum is shown as it was typed and not as a reformatted number.
    EXPECT_NE(two.find(R"(value="1e6")"), std::string::npos);
    EXPECT_NE(two.find("testAlert('T/1')"), std::string::npos);
    EXPECT_NE(two.find("testAlert('T/3')"), std::string::npos);
    EXPECT_EQ(two.find("testAlert('T/4')"), std::string::npos);
}

TEST(HudPage, TheBuiltInCatalogueKeepsTheFixedPageUnlessSearched) {
    const EngineHandle engine = make_engine();
    EXPECT_EQ(unframe(*respond(*engine, kPort, "GET / HTTP/1.1\r\n\r\n")).body, kHudPage);
    EXPECT_EQ(Responder(engine, kPort).respond("GET / HTTP/1.1\r\n\r\n")->rest(),
              *respond(*engine, kPort, "GET / HTTP/1.1\r\n\r\n"));
    // An empty search matches everything, but the mere presence of the query switches from the
    // fixed page to one made from the records.
    const std::string searched = unframe(*respond(*engine, kPort, "GET /?q= HTTP/1.1\r\n\r\n")).body;
    EXPECT_NE(searched.find("3 Tenders</div>"), std::string::npos);
    EXPECT_NE(searched.find("\u20B927.20 Cr Total Value"), std::string::npos);
    EXPECT_NE(searched.find(">3 tenders match</p>"), std::string::npos);
    // The stored fields, with the money as the fixed page shows it.
    EXPECT_NE(searched.find("<td><bdi>Ministry of Home Affairs (MHA)</bdi></td>\n                    <td><strong>"
                            "\u20B914.20 Cr</strong></td>\n                    <td>\u20B928.40 L</td>\n"
                            "                    <td><bdi>2026-11-28 17:00 IST</bdi></td>"),
              std::string::npos);
}

TEST(HudPage, StaysUnderAMebibyteWithAtLeastOneRow) {
    Catalogue catalogue = seed_catalogue();
    catalogue.tenders.clear();
    // The titles alone come to 7,500,000 bytes, far past the limit of 1,048,576. The 18 rows that
    // are shown account for 900,000 of it.
    for (int i = 0; i < 150; ++i) catalogue.tenders.push_back(tender("T/" + std::to_string(i), std::string(50'000, 'a'), 1e6));
    // Passes a copy, since the catalogue is changed and used again for the engines below.
    const EngineHandle engine = make_engine(catalogue);
    const std::string page = unframe(*respond(*engine, kPort, "GET / HTTP/1.1\r\n\r\n")).body;
    EXPECT_LT(page.size(), 1u << 20);
    EXPECT_NE(page.find(">150 tenders match; the first 18 are shown</p>"), std::string::npos)
        << page.substr(page.find("id=\"matches\""), 80);
    // Each ampersand grows to five bytes when escaped, so this one title takes about ten million
    // bytes on the page. The row must appear all the same, because a page with matches shows at
    // least one.
    catalogue.tenders = {tender("T/big", std::string(2'000'000, '&'), 1e6)};
    const std::string one = unframe(*respond(*make_engine(catalogue), kPort, "GET / HTTP/1.1\r\n\r\n")).body;
    EXPECT_NE(one.find("testAlert('T/big')"), std::string::npos);
    // Two oversized rows: the second has to be dropped, and the note then uses the singular
    // wording.
    catalogue.tenders.push_back(catalogue.tenders.front());
    const std::string first = unframe(*respond(*make_engine(catalogue), kPort, "GET / HTTP/1.1\r\n\r\n")).body;
    EXPECT_NE(first.find(">2 tenders match; the first is shown</p>"), std::string::npos);
}


// A request for the user's own data from a page of another site, or from a
// page whose name was made to point here, gets nothing of it; with the
// built-in catalogue and no audit log every reply is as it always was.
TEST_F(HudCatalogueTest, ARequestNamingAnotherHostIsRefusedAndNoReplyInvitesOtherSites) {
    struct Case {
        const char* host_lines;
        bool refused;
    };
    // A request without a Host is let through, and so is an own name without a port, but a port
    // that is given must be the listening one. Names are compared whole, so an own name that
    // merely begins a longer one is refused. With two Host lines, one foreign name is enough to
    // refuse.
    const std::vector<Case> cases = {
        {"", false},
        {"Host: 127.0.0.1:8080\r\n", false},
        {"Host: localhost:8080\r\n", false},
        {"host:  LocalHost:8080 \r\n", false},
        {"Host: [::1]:8080\r\n", false},
        {"Host: 127.0.0.1\r\n", false},
        {"Host: evil.example:8080\r\n", true},
        {"Host: evil.example\r\n", true},
        {"Host: 127.0.0.1:9090\r\n", true},
        {"Host: localhost:8080.evil.example\r\n", true},
        {"Host: 127.0.0.1.evil.example:8080\r\n", true},
        {"Host: \r\n", true},
        {"Host: localhost:8080\r\nHost: evil.example:8080\r\n", true},
    };
    const Responder responder(engine, kPort);
    const std::size_t signed_before = spine_length();
    for (const Case& c : cases) {
        for (const char* line : {"GET / HTTP/1.1", "GET /api/status HTTP/1.1", "GET /api/tenders HTTP/1.1",
                                 "GET /api/tenders?q=solar HTTP/1.1", "POST /api/alert?id=T/1 HTTP/1.1"}) {
            // The host lines bring their own line ends. With none, the last "\r\n" directly
            // follows the request line's and still ends the headers.
            const std::string request = std::string(line) + "\r\n" + c.host_lines + "\r\n";
            const std::string plain = send(request).value_or("");
            const std::string fast = responder.respond(request)->rest();
            // An alert's reply holds its own time and hash.
            const bool alert = std::string_view(line).starts_with("POST");
            // Alerts are compared by status only, as each path dispatches its own. All other
            // replies must be the same byte for byte, refusals included.
            EXPECT_EQ(alert ? unframe(fast).status : fast, alert ? unframe(plain).status : plain)
                << line << " with " << c.host_lines;
            EXPECT_EQ(plain.find("Access-Control-Allow-Origin"), std::string::npos) << line << " with " << c.host_lines;
            EXPECT_EQ(unframe(plain).status == "403 FORBIDDEN", c.refused) << line << " with " << c.host_lines;
        }
    }
    // The cast turns count_if's signed result into the unsigned type of the spine's length. Six of
    // the host cases are allowed, so the check below expects twelve new entries.
    const std::size_t allowed_posts = static_cast<std::size_t>(
        std::count_if(cases.begin(), cases.end(), [](const Case& c) { return !c.refused; }));
    EXPECT_EQ(spine_length(), signed_before + 2 * allowed_posts);  // respond() and the Responder each dispatched
    // The built-in catalogue without a log holds nothing of the user's.
    const EngineHandle seed = make_engine();
    const std::string status = *respond(*seed, kPort, "GET /api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    EXPECT_EQ(status, frame({"200 OK", "application/json", status_document(kPort, 3, 2)}));
    EXPECT_NE(status.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
}

// A request line cut at the read limit would search for what was cut.
TEST_F(HudCatalogueTest, AQueryCutAtTheReadLimitIsRefusedAsTooLong) {
    // Imitates what one full read delivers: everything past kReadLimit is lost, including the end
    // of an overlong request line.
    const auto first_read = [](std::string request) { return request.substr(0, kReadLimit); };
    const std::string too_long = "HTTP/1.1 414 URI TOO LONG\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
                                 "Connection: close\r\n\r\nURI Too Long";
    const std::string xs(kReadLimit, 'x');
    const Responder responder(engine, kPort);
    struct Case {
        std::string request;
        std::string status;
    };
    // What counts is whether the line's end was seen. The fourth case has a complete path and no
    // query but is refused too, since its line never ends, while the last has a whole line and a
    // cut header and is answered. The status route and unknown paths take no search, so the cut
    // does not matter to them.
    const std::vector<Case> cases = {
        {first_read("GET /api/tenders?q=" + xs + "QQQ HTTP/1.1\r\n\r\n"), "414 URI TOO LONG"},
        {first_read("GET /?q=" + xs + " HTTP/1.1\r\n\r\n"), "414 URI TOO LONG"},
        {first_read("GET /api/auctions?limit=1&" + xs + " HTTP/1.1\r\n\r\n"), "414 URI TOO LONG"},
        {first_read("GET /api/tenders " + xs), "414 URI TOO LONG"},
        // Other routes keep answering from what was read.
        {first_read("GET /api/status " + xs), "200 OK"},
        {first_read("GET /api/nothing?" + xs), "404 NOT FOUND"},
        // A line that ends within the read is whole, whatever follows.
        {first_read("GET /api/tenders?q=solar HTTP/1.1\r\nCookie: " + xs), "200 OK"},
    };
    for (const Case& c : cases) {
        const std::string plain = send(c.request).value_or("");
        EXPECT_EQ(unframe(plain).status, c.status) << c.request.substr(0, 40);
        if (c.status.starts_with("414")) {
            EXPECT_EQ(plain, too_long);
        }
        EXPECT_EQ(responder.respond(c.request)->rest(), plain) << c.request.substr(0, 40);
    }
}

TEST(HudBusy, IsAWhole503WithRetryAfter) {
    const std::string body = R"({"error":"the server is busy; try again in a second"})";
    const std::string head = "HTTP/1.1 503 SERVICE UNAVAILABLE\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n";
    // The flag decides only whether the header that admits other sites is sent: false includes it,
    // true leaves it out, and everything else stays the same.
    EXPECT_EQ(busy_reply(false), head + "Access-Control-Allow-Origin: *\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body);
    EXPECT_EQ(busy_reply(true), head + "Retry-After: 1\r\nConnection: close\r\n\r\n" + body);
}

// A list past the kept limit, and a page past a mebibyte, are made in pieces
// as they are sent: the bytes, taken in whatever amounts a socket takes
// them, are what respond() frames whole.
TEST(HudPieces, AListSentInPiecesIsTheWholeListFramed) {
    Catalogue catalogue = seed_catalogue();
    catalogue.tenders.clear();
    for (int i = 0; i < 700; ++i) catalogue.tenders.push_back(tender("T/" + std::to_string(i), std::string(300, 'a'), 1e6));
    const EngineHandle engine = make_engine(catalogue);
    // A limit of 0 puts both lists over it, so both are made in pieces. The bytes must not depend
    // on the limit.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1} << 20}) {
        const Responder responder(engine, kPort, limit);
        for (const char* path : {"/api/tenders", "/api/auctions"}) {
            const std::string request = std::string("GET ") + path + " HTTP/1.1\r\n\r\n";
            const std::string whole = *respond(*engine, kPort, request);
            for (const std::size_t step : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 30}) {
                // Taking one byte at a time is tried on short replies only. The tender list, whose
                // titles alone come to 210,000 bytes, is left to the larger steps.
                if (step == 1 && whole.size() > 10'000) continue;
                auto reply = responder.respond(request);
                ASSERT_TRUE(reply.has_value());
                std::string got;
                while (!reply->done()) {
                    // substr() clips to what is pending, so the largest step takes each piece
                    // whole. The loop ends only because pending() has at least one byte for as
                    // long as done() is false.
                    const std::string_view bytes = reply->pending().substr(0, step);
                    // Copied before sent() is called, because that call moves the reply on and the
                    // view may then no longer hold these bytes.
                    got.append(bytes);
                    reply->sent(bytes.size());
                }
                EXPECT_EQ(got, whole) << path << " limit " << limit << " step " << step;
            }
        }
    }
    // Pages of long records: the first past a mebibyte, then short ones.
    catalogue.tenders.clear();
    // Forty titles of 60,000 bytes make 2,400,000, well past a mebibyte. A page of 30 is still
    // over it, while an offset of 39 leaves one record and an offset of 40 leaves none.
    for (int i = 0; i < 40; ++i) catalogue.tenders.push_back(tender("T/" + std::to_string(i), std::string(60'000, 'a'), 1e6));
    const EngineHandle long_records = make_engine(catalogue);
    const Responder responder(long_records, kPort);
    for (const char* path : {"/api/tenders?limit=1000", "/api/tenders?q=a&offset=3&limit=30", "/api/tenders?offset=39",
                             "/api/tenders?offset=40", "/api/auctions?limit=2"}) {
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\n\r\n";
        auto reply = responder.respond(request);
        ASSERT_TRUE(reply.has_value());
        std::string got;
        while (!reply->done()) {
            const std::string_view bytes = reply->pending().substr(0, 4096);
            got.append(bytes);
            reply->sent(bytes.size());
        }
        // Compares inside EXPECT_TRUE so that a mismatch prints the path and not two texts of
        // several megabytes.
        EXPECT_TRUE(got == *respond(*long_records, kPort, request)) << path;
    }
    // An empty list in pieces is "[]" with its length.
    catalogue.tenders.clear();
    const EngineHandle empty = make_engine(catalogue);
    EXPECT_EQ(Responder(empty, kPort, 0).respond("GET /api/tenders HTTP/1.1\r\n\r\n")->rest(),
              *respond(*empty, kPort, "GET /api/tenders HTTP/1.1\r\n\r\n"));
}

}  // namespace
}  // namespace quillon::hud
