#include "http_handler.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch.hpp"
#include "hud_page.hpp"
#include "hud_query.hpp"
#include "hud_render.hpp"
#include "search.hpp"
#include "json_text.hpp"
#include "records_json.hpp"
#include "unicode.hpp"
#include "utf8.hpp"

namespace quillon::hud {
namespace {

constexpr std::string_view kOk = "200 OK";
constexpr std::string_view kError = "500 ERROR";
constexpr std::string_view kForbidden = "403 FORBIDDEN";
constexpr std::string_view kNotFound = "404 NOT FOUND";
constexpr std::string_view kBadRequest = "400 BAD REQUEST";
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits is kept as it is: the page sends ids
// raw, and a raw id must survive decoding unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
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
    const Catalogue seed = seed_catalogue();
    // Counted first: a large catalogue is not copied to learn it is not the
    // seed. One lock at a time: a guard made inside a longer expression would
    // be held until its end, while the next one is taken.
    const std::size_t tenders = engine.tenders->lock()->size();
    const std::size_t auctions = engine.auctions->lock()->size();
    if (tenders != seed.tenders.size() || auctions != seed.auctions.size()) return false;
    return direct_list(list_tenders(*engine.tenders)) == direct_list(seed.tenders) &&
           direct_list(list_auctions(*engine.auctions)) == direct_list(seed.auctions);
}

// The window [offset, offset + limit) of `count` items, clipped to them.
std::pair<std::size_t, std::size_t> window(const ListQuery& query, std::size_t count) {
    const std::size_t first = std::min(query.offset, count);
    return {first, first + std::min(query.limit, count - first)};
}

std::string tender_page(SentinelEngine& engine, const ListQuery& query) {
    const std::vector<std::size_t> found = matching_positions(engine, query.q, query.min);
    const auto [first, last] = window(query, found.size());
    const Locked<Tender> tenders = engine.tenders->lock();
    std::string out = "[";
    for (std::size_t k = first; k < last; ++k) {
        if (k != first) out.push_back(',');
        append_direct(out, (*tenders)[found[k]]);
    }
    out.push_back(']');
    return out;
}

std::string auction_page(SentinelEngine& engine, const ListQuery& query) {
    const Locked<BankAuction> auctions = engine.auctions->lock();
    const auto [first, last] = window(query, auctions->size());
    std::string out = "[";
    for (std::size_t k = first; k < last; ++k) {
        if (k != first) out.push_back(',');
        append_direct(out, (*auctions)[k]);
    }
    out.push_back(']');
    return out;
}

Response not_found() { return {kNotFound, kPlain, "Not Found"}; }

// A GET route that takes query parameters: `base` is the path without its
// query string, which is there when `query` is.
Response get_with_query(SentinelEngine& engine, std::string_view base, std::optional<std::string_view> query) {
    static constexpr std::array<std::string_view, 2> kPageNames = {"q", "min"};
    static constexpr std::array<std::string_view, 4> kTenderNames = {"q", "min", "limit", "offset"};
    static constexpr std::array<std::string_view, 2> kAuctionNames = {"limit", "offset"};
    std::span<const std::string_view> accepted;
    if (base == "/") {
        accepted = kPageNames;
    } else if (base == "/api/tenders") {
        accepted = kTenderNames;
    } else if (base == "/api/auctions") {
        accepted = kAuctionNames;
    } else {
        return not_found();
    }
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
    if (base == "/api/tenders") return {kOk, kJson, tender_page(engine, list)};
    return {kOk, kJson, auction_page(engine, list)};
}

Response alert(SentinelEngine& engine, std::string_view path) {
    return alert_response(dispatch_alert(engine, alert_tender(path), kAlertRecipient));
}

// Whether route() would dispatch for the request.
bool is_alert(const Request& request) {
    return request.is("POST") && request.permits_post() && request.line->path.starts_with("/api/alert");
}

Response route(SentinelEngine& engine, std::uint16_t port, const Request& request) {
    const std::string_view path = request.line->path;
    if (request.is("GET")) {
        if (path == "/api/status") {
            // Each count under its own lock, taken and released in turn.
            const std::size_t tenders = engine.tenders->lock()->size();
            const std::size_t auctions = engine.auctions->lock()->size();
            return {kOk, kJson, status_document(port, tenders, auctions)};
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
            return to_valid_utf8(percent_decode(raw));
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
    std::string_view rest = received.substr(request_line_end + 1);
    bool foreign_origin = false;
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            request.headers_ended = true;
            request.foreign_origin = foreign_origin;
            return request;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equals_ignoring_ascii_case(line.substr(0, colon), "origin") &&
            !origin_is_own(trim_blanks(line.substr(colon + 1)), port)) {
            foreign_origin = true;
        }
    }
    return request;
}

std::string status_document(std::uint16_t port, std::size_t tenders, std::size_t auctions) {
    return json_text::compact(nlohmann::json{{"active_auctions", auctions},
                                             {"active_tenders", tenders},
                                             {"app", "Quillon"},
                                             {"port", port},
                                             {"ram_mb", 11.4},
                                             {"status", "ACTIVE_SENTINEL"},
                                             {"version", "1.0.0"}});
}

namespace {

std::string frame_head(std::string_view status, std::string_view content_type, std::size_t length) {
    std::string out;
    out.reserve(160);
    out.append("HTTP/1.1 ").append(status).append("\r\n");
    out.append("Content-Type: ").append(content_type).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    out.append("Access-Control-Allow-Origin: *\r\n");
    out.append("Connection: close\r\n");
    out.append("\r\n");
    return out;
}

// A whole list in its direct form, made a piece of about kPieceBytes at a
// time, each under the collection's lock: what direct_list() writes, never
// held whole.
template <class Row>
class ListPieces final : public PieceSource {
public:
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    explicit ListPieces(SharedCollection<Row> rows) : rows_(std::move(rows)) {}

    bool next(std::string& out) override {
        out.clear();
        if (finished_) return false;
        if (!opened_) {
            out.push_back('[');
            opened_ = true;
        }
        const Locked<Row> rows = rows_->lock();
        while (next_ < rows->size() && out.size() < kPieceBytes) {
            if (next_ != 0) out.push_back(',');
            append_direct(out, (*rows)[next_++]);
        }
        if (next_ == rows->size()) {
            out.push_back(']');
            finished_ = true;
        }
        return true;
    }

    // The length of the whole list, counted piece by piece.
    static std::size_t length_of(const SharedCollection<Row>& rows) {
        ListPieces pieces(rows);
        std::string piece;
        std::size_t length = 0;
        while (pieces.next(piece)) length += piece.size();
        return length;
    }

private:
    SharedCollection<Row> rows_;
    std::size_t next_ = 0;
    bool opened_ = false;
    bool finished_ = false;
};

}  // namespace

std::string frame(const Response& response) {
    std::string out = frame_head(response.status, response.content_type, response.body.size());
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
    return frame(route(engine, port, request));
}

Responder::Responder(EngineHandle engine, std::uint16_t port, std::size_t kept_list_limit)
    : engine_(std::move(engine)), port_(port) {
    const auto keep = [&](std::string_view path) {
        const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\n\r\n";
        if (auto response = hud::respond(*engine_, port_, request)) kept_.emplace_back(path, std::move(*response));
    };
    const auto keep_list = [&](std::string_view path, std::size_t length) {
        if (length <= kept_list_limit) return keep(path);
        streamed_.emplace_back(path, frame_head(kOk, kJson, length));
    };
    keep("/");
    keep("/api/status");
    keep_list("/api/tenders", ListPieces<Tender>::length_of(engine_->tenders));
    keep_list("/api/auctions", ListPieces<BankAuction>::length_of(engine_->auctions));
}

std::optional<Reply> Responder::respond(const Request& request) const {
    if (!request.line) return std::nullopt;
    if (request.is("GET")) {
        for (const auto& [path, response] : kept_) {
            if (request.line->path == path) return Reply(std::string_view(response));
        }
        for (const auto& [path, head] : streamed_) {
            if (request.line->path != path) continue;
            if (path == "/api/tenders") return Reply(head, std::make_unique<ListPieces<Tender>>(engine_->tenders));
            return Reply(head, std::make_unique<ListPieces<BankAuction>>(engine_->auctions));
        }
    }
    return Reply(frame(route(*engine_, port_, request)));
}

std::optional<Reply> Responder::respond(const Request& request, const std::function<LaterReply()>& defer) const {
    if (!engine_->audit_log || !is_alert(request)) return respond(request);
    dispatch_alert_then(*engine_, alert_tender(request.line->path), kAlertRecipient,
                        [later = defer()](std::expected<DispatchResult, Error> result) {
                            later(frame(alert_response(result)));
                        });
    return Reply::later();
}

}  // namespace quillon::hud
