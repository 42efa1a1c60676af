#pragma once
// The HUD's request handler: the bytes of one request in, the bytes of one
// response out. Nothing here touches a socket, so every route, refusal and
// malformed request is tested on plain strings; the connection only moves
// bytes to and from it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/engine.hpp"

namespace quillon::hud {

// A connection reads at most this much of a request; whatever follows is ignored.
inline constexpr std::size_t kReadLimit = 4096;

// What the alert route dispatches when the request names no tender, and to whom.
inline constexpr std::string_view kDefaultAlertTender = "GEM/2026/B/89410";
inline constexpr std::string_view kAlertRecipient = "+919876543210";

struct RequestLine {
    std::string method;
    std::string path;  // query string included
};

// The first two words of the request line. The bytes are decoded as UTF-8
// (each bad sequence becomes U+FFFD, so the words are always valid UTF-8);
// the line runs to the first LF, less one CR before it, or to the end; words
// are separated by runs of Unicode White_Space. nullopt: fewer than two words.
[[nodiscard]] std::optional<RequestLine> parse_request_line(std::string_view received);

// The same words found by decoding every line: what parse_request_line does
// for a line that is not all ASCII. Public so that tests can hold the ASCII
// path to it.
[[nodiscard]] std::optional<RequestLine> parse_request_line_by_code_points(std::string_view received);

// The value of the first query parameter called `name` in `path`,
// percent-decoded ("+" stays "+") and made valid UTF-8 again; a parameter
// without "=" has the empty value. nullopt when the parameter is absent.
[[nodiscard]] std::optional<std::string> query_parameter(std::string_view path, std::string_view name);

// The bytes read of one request, parsed once: the routing, the cross-site
// checks and the connection's reading all take it from here.
struct Request {
    std::optional<RequestLine> line;  // nullopt: fewer than two words, no request
    // The request line ends (in LF) within the bytes read.
    bool line_ended = false;
    // An empty line (after LF or CR LF endings) follows the request line
    // within the bytes read.
    bool headers_ended = false;
    // The bytes read up to and including that empty line; 0 while the
    // headers have not ended. Whatever lies beyond is a client's further
    // input, which the connection must not close over unread.
    std::size_t head_length = 0;
    // Among the ended headers, an Origin other than http://127.0.0.1:<port>
    // or http://localhost:<port>.
    bool foreign_origin = false;
    // Among the whole header lines read, a Host other than 127.0.0.1,
    // localhost or [::1] (any case), alone or with ":<port>": a page of
    // another site whose name was made to point here. A request without
    // Host is not a browser's.
    bool foreign_host = false;
    // The bytes read reached kReadLimit: whatever follows is never read.
    bool read_limit_reached = false;

    // More of the client's input lies beyond the request, read or not yet.
    [[nodiscard]] bool has_further_input(std::size_t received) const {
        return read_limit_reached || !headers_ended || received > head_length;
    }

    [[nodiscard]] bool is(std::string_view method) const { return line && line->method == method; }

    // A POST cannot be judged before its headers end, so the connection
    // reads on; anything else is answered from what it has, which for a GET
    // means its first read.
    [[nodiscard]] bool is_unfinished_post() const { return is("POST") && !headers_ended; }

    // Whether a POST may change state: only when its headers ended within
    // the bytes read and name no other site. Headers that did not end are
    // refused whatever they hold so far: a foreign Origin may lie in what
    // never arrived, whether the client stopped, took too long or overran
    // kReadLimit.
    [[nodiscard]] bool permits_post() const { return headers_ended && !foreign_origin; }
};

// `received` read into a Request for a server listening on `port`.
[[nodiscard]] Request parse_request(std::string_view received, std::uint16_t port);

// The status document: `port` is the port actually listened on, and the
// counts are the catalogue's (3 and 2 for the built-in one). With an audit
// log, `audit_log` is its state ("ok", or "failed: " and the cause), a
// member of its own in the keys' byte order like every other.
[[nodiscard]] std::string status_document(std::uint16_t port, std::size_t tenders, std::size_t auctions,
                                          const std::optional<std::string>& audit_log = std::nullopt);

// The engine's audit log's state for the status document; nothing without one.
[[nodiscard]] std::optional<std::string> audit_log_state(const SentinelEngine& engine);

struct Response {
    std::string_view status;  // code and reason phrase, e.g. "200 OK"
    std::string_view content_type;
    std::string body;
};

// Whether the server holds the user's own data: a catalogue other than the
// built-in one, or an audit log. Its replies then invite no other site to
// read them, and a request that names another host is refused (403), so
// neither a page of another site nor one whose name was made to point at
// 127.0.0.1 can read the user's tenders.
[[nodiscard]] bool holds_users_data(SentinelEngine& engine);

// The status line, the headers in their fixed order and spelling, the
// empty line and the body; Content-Length counts bytes. The four headers
// are Content-Type, Content-Length, "Access-Control-Allow-Origin: *" (left
// out when `guarded`: the server holds the user's own data) and
// "Connection: close".
[[nodiscard]] std::string frame(const Response& response, bool guarded = false);

// The whole reply to a request that cannot be admitted, because every
// connection the server may keep is answering: 503 with "Retry-After: 1"
// before "Connection: close", and a short JSON body.
[[nodiscard]] std::string busy_reply(bool guarded);

// The whole response to the request bytes read (at most kReadLimit), or
// nullopt when the connection is to be closed without sending anything.
// `port` is the port the server listens on. An alert request dispatches
// through the engine (taking its locks); nothing else changes state.
// A GET whose request line did not end within kReadLimit, to a route that
// takes parameters, is answered 414: its query was cut, and the cut query
// is another question.
[[nodiscard]] std::optional<std::string> respond(SentinelEngine& engine, std::uint16_t port,
                                                 std::string_view received);

// The pieces of a body made as it is sent, in order.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // Replaces `out` with the next piece; false, with `out` empty, once
    // there is none.
    virtual bool next(std::string& out) = 0;
};

// The bytes of one response: the Responder's own (valid while it lives),
// carried in the reply itself, or a head followed by pieces made as they are
// sent, so that a list of a million records is never held whole; or none
// yet, for a reply that comes later (an alert waiting for the audit log's
// flush).
class Reply {
public:
    explicit Reply(std::string_view kept) : first_(kept) {}
    explicit Reply(std::string carried) : first_(std::move(carried)) {}
    Reply(std::string_view head, std::unique_ptr<PieceSource> rest) : first_(head), rest_(std::move(rest)) {}
    Reply(std::string head, std::unique_ptr<PieceSource> rest) : first_(std::move(head)), rest_(std::move(rest)) {}
    [[nodiscard]] static Reply later() { return Reply(Later{}); }
    [[nodiscard]] bool is_later() const { return std::holds_alternative<Later>(first_); }

    // The bytes not yet sent of the current piece; empty once all are sent.
    [[nodiscard]] std::string_view pending() const;
    // The first `count` bytes of pending() went out; the next piece is made
    // when the current one is done.
    void sent(std::size_t count);
    [[nodiscard]] bool done() const { return pending().empty(); }
    // Everything not yet sent, as one text (for tests: it holds the whole).
    [[nodiscard]] std::string rest();

private:
    struct Later {};
    explicit Reply(Later later) : first_(later) {}
    static std::string_view view(Later) { return {}; }
    static std::string_view view(std::string_view kept) { return kept; }
    static std::string_view view(const std::string& carried) { return carried; }
    void next_piece();

    std::variant<std::string_view, std::string, Later> first_;
    std::unique_ptr<PieceSource> rest_;
    std::string piece_;
    bool in_pieces_ = false;
    std::size_t at_ = 0;  // in the current piece
};

// Takes the bytes of a reply that came later: called once, from whichever
// thread finished it (the audit log's flush thread).
using LaterReply = std::function<void(std::string)>;

// A whole list at most this long is framed once and kept; a longer one is
// made in pieces for each request, with its length counted once.
inline constexpr std::size_t kKeptListLimit = std::size_t{1} << 20;

// respond() for one listening port, with every GET response framed once: they
// depend only on the port and the catalogue, which never change, and a GET
// would otherwise rebuild and copy its page each time. The one exception is
// /api/status with an audit log, made for each request: it tells the log's
// state, which changes when the log fails. The kept responses are
// made by respond() itself, at construction. A page of a list (a query on
// /api/tenders or /api/auctions) is made in pieces as it is sent, so a
// connection holds a piece of it, never the page; every other request takes
// respond()'s path each time. Thread-safe: nothing of its own changes after
// construction.
class Responder {
public:
    Responder(EngineHandle engine, std::uint16_t port, std::size_t kept_list_limit = kKeptListLimit);

    // What respond(engine, port, received) returns, as bytes, for the
    // request parse_request(received, port) read.
    [[nodiscard]] std::optional<Reply> respond(const Request& request) const;
    [[nodiscard]] std::optional<Reply> respond(std::string_view received) const {
        return respond(parse_request(received, port_));
    }
    // The same, except that an alert dispatched into the engine's audit log
    // is not waited for: the reply is Reply::later(), and its bytes go to
    // the LaterReply that `defer` makes once the entry is on disk (a 500
    // naming the cause when it could not get there). `defer` is called only
    // then; without an audit log this is respond(request).
    [[nodiscard]] std::optional<Reply> respond(const Request& request,
                                               const std::function<LaterReply()>& defer) const;
    [[nodiscard]] std::uint16_t port() const { return port_; }

    // busy_reply() for this server, framed once.
    [[nodiscard]] std::string_view busy() const { return busy_; }

private:
    [[nodiscard]] std::optional<Reply> page_in_pieces(const Request& request) const;

    EngineHandle engine_;
    std::uint16_t port_;
    bool guarded_;
    std::string busy_;
    std::vector<std::pair<std::string, std::string>> kept_;  // GET path, response
    // GET path, framed head, for the lists sent in pieces.
    std::vector<std::pair<std::string, std::string>> streamed_;
};

}  // namespace quillon::hud
