#include "ui/http_handler.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/version.hpp"
#include "engine/audit/dispatch.hpp"
#include "engine/audit/log_writer.hpp"
#include "engine/paging.hpp"
#include "engine/records_json.hpp"
#include "engine/search/search.hpp"
#include "text/json_tree.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/hud_page.hpp"
#include "ui/hud_query.hpp"
#include "ui/hud_render.hpp"
#include "ui/percent_decode.hpp"

namespace quillon::hud {
namespace {

constexpr std::string_view kOk = "200 OK";
constexpr std::string_view kError = "500 ERROR";
constexpr std::string_view kForbidden = "403 FORBIDDEN";
constexpr std::string_view kNotFound = "404 NOT FOUND";
constexpr std::string_view kBadRequest = "400 BAD REQUEST";
constexpr std::string_view kUriTooLong = "414 URI TOO LONG";
constexpr std::string_view kUnavailable = "503 SERVICE UNAVAILABLE";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPlain = "text/plain";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The first offset from `at` on whose character White_Space is not `white`
// (the end when there is none). `text` is valid UTF-8.
std::size_t skip_while_white(std::string_view text, std::size_t at, bool white) {
    while (at < text.size()) {
        const unicode::Decoded step = unicode::decode(text, at);
        if (unicode::is_white_space(static_cast<char32_t>(step.code_point)) != white) break;
        at += step.length;
    }
    return at;
}

// The text before the first LF, less one CR directly before it.
std::string_view first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool origin_is_own(std::string_view origin, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    return origin == "http://127.0.0.1:" + port_text || origin == "http://localhost:" + port_text;
}

// One of the loopback names, with this port or none: what a browser sends
// for a page of this server, and what a script on this machine may. The
// name is what a page of another site cannot fake.
bool host_is_own(std::string_view host, std::uint16_t port) {
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host.size() < name.size() || !equals_ignoring_ascii_case(host.substr(0, name.size()), name)) continue;
        const std::string_view rest = host.substr(name.size());
        if (rest.empty() || (rest.front() == ':' && rest.substr(1) == std::to_string(port))) return true;
    }
    return false;
}

std::string alert_tender(std::string_view path) {
    return query_parameter(path, "id").value_or(std::string(kDefaultAlertTender));
}

Response alert_response(const std::expected<DispatchResult, Error>& result) {
    if (!result) return {kError, kJson, json_text::compact(nlohmann::json{{"error", result.error().message}})};
    return {kOk, kJson, value_text(*result)};
}

// Whether the engine holds the built-in catalogue's tenders and auctions,
// for which the fixed page is the page.
bool holds_built_in_catalogue(SentinelEngine& engine) {
    // Made once: every reply asks, through holds_users_data().
    static const Catalogue seed = seed_catalogue();
    static const std::string seed_tenders = direct_list(seed.tenders);
    static const std::string seed_auctions = direct_list(seed.auctions);
    // Counted first: a large catalogue is not copied to learn it is not the
    // seed. One lock at a time: a guard made inside a longer expression would
    // be held until its end, while the next one is taken.
    const std::size_t tenders = engine.tenders->lock()->size();
    const std::size_t auctions = engine.auctions->lock()->size();
    if (tenders != seed.tenders.size() || auctions != seed.auctions.size()) return false;
    return direct_list(list_tenders(*engine.tenders)) == seed_tenders &&
           direct_list(list_auctions(*engine.auctions)) == seed_auctions;
}

// The catalogue positions of a page of tenders, in order.
std::vector<std::size_t> tender_page_positions(SentinelEngine& engine, const ListQuery& query) {
    std::vector<std::size_t> found = matching_positions(engine, query.q, query.min);
    const auto [first, last] = page_window(query.offset, query.limit, found.size());
    found.erase(found.begin() + static_cast<std::ptrdiff_t>(last), found.end());
    found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(first));
    return found;
}

std::vector<std::size_t> auction_page_positions(SentinelEngine& engine, const ListQuery& query) {
    const auto [first, last] = page_window(query.offset, query.limit, engine.auctions->lock()->size());
    std::vector<std::size_t> positions(last - first);
    for (std::size_t k = first; k < last; ++k) positions[k - first] = k;
    return positions;
}

// The page whole, or nullopt once it passes `bound` bytes.
template <class Row>
std::optional<std::string> page_within(Collection<Row>& collection, const std::vector<std::size_t>& positions,
                                       std::size_t bound) {
    const Locked<Row> rows = collection.lock();
    std::string out = "[";
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (k != 0) out.push_back(',');
        append_direct(out, (*rows)[positions[k]]);
        if (out.size() > bound) return std::nullopt;
    }
    out.push_back(']');
    return out;
}

template <class Row>
std::string page_of(Collection<Row>& collection, const std::vector<std::size_t>& positions) {
    return *page_within(collection, positions, std::string::npos);
}

Response not_found() { return {kNotFound, kPlain, "Not Found"}; }

// The parameters a GET route takes, by the path without its query string;
// nullopt for a route that takes none.
std::optional<std::span<const std::string_view>> parameters_of(std::string_view base) {
    static constexpr std::array<std::string_view, 2> kPageNames = {"q", "min"};
    static constexpr std::array<std::string_view, 4> kTenderNames = {"q", "min", "limit", "offset"};
    static constexpr std::array<std::string_view, 2> kAuctionNames = {"limit", "offset"};
    if (base == "/") return kPageNames;
    if (base == "/api/tenders") return kTenderNames;
    if (base == "/api/auctions") return kAuctionNames;
    return std::nullopt;
}

// A GET route that takes query parameters: `base` is the path without its
// query string, which is there when `query` is.
Response get_with_query(SentinelEngine& engine, std::string_view base, std::optional<std::string_view> query) {
    const auto names = parameters_of(base);
    if (!names) return not_found();
    const std::span<const std::string_view> accepted = *names;
    if (!query) {
        // Everything, as it always was; only "/" changes with the catalogue.
        if (base == "/") {
            return {kOk, kHtml, holds_built_in_catalogue(engine) ? std::string(kHudPage) : render_page(engine, {})};
        }
        if (base == "/api/tenders") return {kOk, kJson, direct_list(list_tenders(*engine.tenders))};
        return {kOk, kJson, direct_list(list_auctions(*engine.auctions))};
    }
    const ParsedQuery parsed = parse_list_query(*query, accepted);
    if (!parsed) return not_found();
    if (!*parsed) return {kBadRequest, kJson, json_text::compact(nlohmann::json{{"error", parsed->error().message}})};
    const ListQuery& list = **parsed;
    if (base == "/") return {kOk, kHtml, render_page(engine, list)};
    if (base == "/api/tenders") return {kOk, kJson, page_of(*engine.tenders, tender_page_positions(engine, list))};
    return {kOk, kJson, page_of(*engine.auctions, auction_page_positions(engine, list))};
}

Response alert(SentinelEngine& engine, std::string_view path) {
    return alert_response(dispatch_alert(engine, alert_tender(path), kAlertRecipient));
}

// Whether route() would dispatch for the request.
bool is_alert(const Request& request) {
    return request.is("POST") && request.permits_post() && request.line->path.starts_with("/api/alert");
}

bool takes_parameters(std::string_view path) { return parameters_of(path.substr(0, path.find('?'))).has_value(); }

// What is refused before any route is looked at, on every path to an answer.
std::optional<Response> refusal(const Request& request, bool guarded) {
    // Checked first, so a foreign site learns nothing about our paths either.
    if (guarded && request.foreign_host) return Response{kForbidden, kPlain, "Forbidden"};
    if (request.is("GET") && !request.line_ended && request.read_limit_reached &&
        takes_parameters(request.line->path)) {
        return Response{kUriTooLong, kPlain, "URI Too Long"};
    }
    return std::nullopt;
}

Response route(SentinelEngine& engine, std::uint16_t port, const Request& request, bool guarded) {
    if (auto refused = refusal(request, guarded)) return std::move(*refused);
    const std::string_view path = request.line->path;
    if (request.is("GET")) {
        if (path == "/api/status") {
            // Each count under its own lock, taken and released in turn.
            const std::size_t tenders = engine.tenders->lock()->size();
            const std::size_t auctions = engine.auctions->lock()->size();
            return {kOk, kJson, status_document(port, tenders, auctions, audit_log_state(engine))};
        }
        const std::size_t question = path.find('?');
        if (question == std::string_view::npos) return get_with_query(engine, path, std::nullopt);
        return get_with_query(engine, path.substr(0, question), path.substr(question + 1));
    } else if (request.is("POST")) {
        // Checked before routing, so a foreign site learns nothing about our paths either.
        if (!request.permits_post()) return {kForbidden, kPlain, "Forbidden"};
        if (path.starts_with("/api/alert")) return alert(engine, path);
    }
    return not_found();
}

}  // namespace

std::optional<RequestLine> parse_request_line_by_code_points(std::string_view received) {
    // Ill-formed bytes become U+FFFD first, so a word never holds them.
    const std::string line = to_valid_utf8(first_line(received));
    std::vector<std::string> words;
    std::size_t i = skip_while_white(line, 0, true);
    while (i < line.size() && words.size() < 2) {
        const std::size_t end = skip_while_white(line, i, false);
        words.push_back(line.substr(i, end - i));
        i = skip_while_white(line, end, true);
    }
    if (words.size() < 2) return std::nullopt;
    return RequestLine{std::move(words[0]), std::move(words[1])};
}

std::optional<RequestLine> parse_request_line(std::string_view received) {
    const std::string_view line = first_line(received);
    // Nearly every request line is ASCII, which needs no decoding: it is
    // valid UTF-8 as it stands, and within ASCII, White_Space is exactly
    // U+0009..U+000D and U+0020. Converting to UTF-16 and back took most of
    // the time of a GET.
    if (!std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return parse_request_line_by_code_points(received);
    }
    const auto is_white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::string_view words[2];
    std::size_t found = 0;
    auto at = line.begin();
    while (found < 2) {
        at = std::find_if_not(at, line.end(), is_white);
        if (at == line.end()) return std::nullopt;
        const auto end = std::find_if(at, line.end(), is_white);
        words[found++] = std::string_view(at, end);
        at = end;
    }
    return RequestLine{std::string(words[0]), std::string(words[1])};
}

std::optional<std::string> query_parameter(std::string_view path, std::string_view name) {
    const std::size_t question = path.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = path.substr(question + 1);
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            const std::string_view raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
            // Decoded bytes need not be UTF-8 ("%FF"); the engine and the
            // JSON writer are only ever handed valid text.
            return to_valid_utf8(percent_decode(raw, Plus::kept));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

Request parse_request(std::string_view received, std::uint16_t port) {
    Request request{.line = parse_request_line(received), .read_limit_reached = received.size() >= kReadLimit};
    // The header lines after the request line, each without its LF and one
    // CR; the first empty one ends them.
    const std::size_t request_line_end = received.find('\n');
    if (request_line_end == std::string_view::npos) return request;
    request.line_ended = true;
    std::string_view rest = received.substr(request_line_end + 1);
    bool foreign_origin = false;
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            request.headers_ended = true;
            request.head_length = received.size() - rest.size();
            request.foreign_origin = foreign_origin;
            return request;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (equals_ignoring_ascii_case(name, "origin") && !origin_is_own(value, port)) foreign_origin = true;
        if (equals_ignoring_ascii_case(name, "host") && !host_is_own(value, port)) request.foreign_host = true;
    }
    return request;
}

std::string status_document(std::uint16_t port, std::size_t tenders, std::size_t auctions,
                            const std::optional<std::string>& audit_log) {
    nlohmann::json document{{"active_auctions", auctions},
                            {"active_tenders", tenders},
                            {"app", "Quillon"},
                            {"port", port},
                            {"ram_mb", 11.4},
                            {"status", "ACTIVE_SENTINEL"},
                            {"version", kVersion}};
    // The object keeps its keys sorted, so the member falls in its place.
    if (audit_log) document["audit_log"] = *audit_log;
    return json_text::compact(document);
}

std::optional<std::string> audit_log_state(const SentinelEngine& engine) {
    if (!engine.audit_log) return std::nullopt;
    if (auto cause = engine.audit_log->failure()) return "failed: " + *cause;
    return "ok";
}

namespace {

// `extra`: whole header lines, each ended by CR LF, put before "Connection".
std::string frame_head(std::string_view status, std::string_view content_type, std::size_t length, bool guarded,
                       std::string_view extra = {}) {
    std::string out;
    out.reserve(160);
    out.append("HTTP/1.1 ").append(status).append("\r\n");
    out.append("Content-Type: ").append(content_type).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    if (!guarded) out.append("Access-Control-Allow-Origin: *\r\n");
    out.append(extra);
    out.append("Connection: close\r\n");
    out.append("\r\n");
    return out;
}

// A list in its direct form, every row or a page of positions, made a piece
// of about kPieceBytes at a time, each under the collection's lock: what
// direct_list() or page_of() writes, never held whole. A page's positions
// are its own alone, at most kMaxPageLimit.
template <class Row>
class ListPieces final : public PieceSource {
public:
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    // Every row, in catalogue order.
    explicit ListPieces(SharedCollection<Row> rows) : rows_(std::move(rows)) {}
    // The rows at `positions`, in their order.
    ListPieces(SharedCollection<Row> rows, std::vector<std::size_t> positions)
        : rows_(std::move(rows)), positions_(std::move(positions)) {}

    bool next(std::string& out) override {
        out.clear();
        if (finished_) return false;
        if (!opened_) {
            out.push_back('[');
            opened_ = true;
        }
        const Locked<Row> rows = rows_->lock();
        const std::size_t count = positions_ ? positions_->size() : rows->size();
        while (next_ < count && out.size() < kPieceBytes) {
            if (next_ != 0) out.push_back(',');
            append_direct(out, (*rows)[positions_ ? (*positions_)[next_] : next_]);
            ++next_;
        }
        if (next_ == count) {
            out.push_back(']');
            finished_ = true;
        }
        return true;
    }

    // The length of the whole list, made once piece by piece and counted:
    // the head must give it before the first piece goes.
    [[nodiscard]] std::size_t length() const {
        ListPieces pieces = positions_ ? ListPieces(rows_, *positions_) : ListPieces(rows_);
        std::string piece;
        std::size_t length = 0;
        while (pieces.next(piece)) length += piece.size();
        return length;
    }

private:
    SharedCollection<Row> rows_;
    std::optional<std::vector<std::size_t>> positions_;  // nullopt: every row
    std::size_t next_ = 0;
    bool opened_ = false;
    bool finished_ = false;
};

// A page up to this long is made once and sent from one text; a longer one
// is made again in pieces as it goes.
constexpr std::size_t kWholePageLimit = std::size_t{1} << 20;

template <class Row>
Reply page_reply(SharedCollection<Row> rows, std::vector<std::size_t> positions, bool guarded) {
    if (auto whole = page_within(*rows, positions, kWholePageLimit)) {
        return Reply(frame({kOk, kJson, std::move(*whole)}, guarded));
    }
    auto pieces = std::make_unique<ListPieces<Row>>(std::move(rows), std::move(positions));
    std::string head = frame_head(kOk, kJson, pieces->length(), guarded);
    return Reply(std::move(head), std::move(pieces));
}

}  // namespace

bool holds_users_data(SentinelEngine& engine) { return engine.audit_log || !holds_built_in_catalogue(engine); }

std::string busy_reply(bool guarded) {
    const std::string body = R"({"error":"the server is busy; try again in a second"})";
    return frame_head(kUnavailable, kJson, body.size(), guarded, "Retry-After: 1\r\n") + body;
}

std::string frame(const Response& response, bool guarded) {
    std::string out = frame_head(response.status, response.content_type, response.body.size(), guarded);
    out.reserve(out.size() + response.body.size());
    out.append(response.body);
    return out;
}

std::string_view Reply::pending() const {
    const std::string_view current =
        in_pieces_ ? std::string_view(piece_) : std::visit([](const auto& b) { return view(b); }, first_);
    return current.substr(std::min(at_, current.size()));
}

void Reply::sent(std::size_t count) {
    at_ += count;
    if (pending().empty()) next_piece();
}

void Reply::next_piece() {
    while (rest_) {
        in_pieces_ = true;
        at_ = 0;
        if (!rest_->next(piece_)) {
            rest_.reset();
            piece_.clear();
            return;
        }
        if (!piece_.empty()) return;
    }
}

std::string Reply::rest() {
    std::string out;
    while (!done()) {
        const std::string_view bytes = pending();
        out.append(bytes);
        sent(bytes.size());
    }
    return out;
}

std::optional<std::string> respond(SentinelEngine& engine, std::uint16_t port, std::string_view received) {
    const Request request = parse_request(received, port);
    if (!request.line) return std::nullopt;
    const bool guarded = holds_users_data(engine);
    return frame(route(engine, port, request, guarded), guarded);
}

Responder::Responder(EngineHandle engine, std::uint16_t port, std::size_t kept_list_limit)
    : engine_(std::move(engine)), port_(port), guarded_(holds_users_data(*engine_)), busy_(busy_reply(guarded_)) {
    const auto keep = [&](std::string_view path) {
        const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\n\r\n";
        if (auto response = hud::respond(*engine_, port_, request)) kept_.emplace_back(path, std::move(*response));
    };
    const auto keep_list = [&](std::string_view path, std::size_t length) {
        if (length <= kept_list_limit) return keep(path);
        streamed_.emplace_back(path, frame_head(kOk, kJson, length, guarded_));
    };
    keep("/");
    if (!engine_->audit_log) keep("/api/status");
    keep_list("/api/tenders", ListPieces<Tender>(engine_->tenders).length());
    keep_list("/api/auctions", ListPieces<BankAuction>(engine_->auctions).length());
}

std::optional<Reply> Responder::page_in_pieces(const Request& request) const {
    const std::string_view path = request.line->path;
    const std::size_t question = path.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    const std::string_view base = path.substr(0, question);
    const bool tenders = base == "/api/tenders";
    if (!tenders && base != "/api/auctions") return std::nullopt;
    const ParsedQuery parsed = parse_list_query(path.substr(question + 1), *parameters_of(base));
    if (!parsed || !*parsed) return std::nullopt;  // answered by route(), as refused
    if (tenders) return page_reply(engine_->tenders, tender_page_positions(*engine_, **parsed), guarded_);
    return page_reply(engine_->auctions, auction_page_positions(*engine_, **parsed), guarded_);
}

std::optional<Reply> Responder::respond(const Request& request) const {
    if (!request.line) return std::nullopt;
    if (auto refused = refusal(request, guarded_)) return Reply(frame(*refused, guarded_));
    if (request.is("GET")) {
        for (const auto& [path, response] : kept_) {
            if (request.line->path == path) return Reply(std::string_view(response));
        }
        for (const auto& [path, head] : streamed_) {
            if (request.line->path != path) continue;
            if (path == "/api/tenders") {
                return Reply(std::string_view(head), std::make_unique<ListPieces<Tender>>(engine_->tenders));
            }
            return Reply(std::string_view(head), std::make_unique<ListPieces<BankAuction>>(engine_->auctions));
        }
        if (auto page = page_in_pieces(request)) return page;
    }
    return Reply(frame(route(*engine_, port_, request, guarded_), guarded_));
}

std::optional<Reply> Responder::respond(const Request& request, const std::function<LaterReply()>& defer) const {
    if (!engine_->audit_log || !is_alert(request) || refusal(request, guarded_)) return respond(request);
    dispatch_alert_then(*engine_, alert_tender(request.line->path), kAlertRecipient,
                        [later = defer(), guarded = guarded_](std::expected<DispatchResult, Error> result) {
                            later(frame(alert_response(result), guarded));
                        });
    return Reply::later();
}

}  // namespace quillon::hud
