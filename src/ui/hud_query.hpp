#pragma once
// The query parameters of the HUD's GET routes, read from a form-encoded
// query string: what a search form sends and what a script builds with
// URLSearchParams.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::hud {

// Every name=value pair of a query string, both percent-decoded with "+" as
// a space, in order; a pair without "=" has the empty value, and an empty
// pair (nothing between two "&", or an empty query) is the pair of two
// empty texts.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

// A list's window and search: each field set only when the request gave it.
struct ListQuery {
    std::string q;           // valid UTF-8
    double min = 0.0;        // finite; an empty value is no minimum, as the search form sends it,
                             // and one too near 0 for a double (1e-400) is 0
    std::string min_text;    // as given, for showing it back
    std::size_t limit = 0;   // 1..kMaxPageLimit (engine/paging.hpp)
    std::size_t offset = 0;  // one beyond 64 bits is the largest, past every list
};

// Why a request's parameters were refused, naming the parameter.
struct BadParameter {
    std::string message;
};

// The outcome of reading a route's query string, whose empty pairs name
// nothing and are skipped ("?", "?&q=x", "?q=x&&limit=1"):
// - nullopt: a name the route does not take, which is answered as an
//   unknown path is;
// - a BadParameter: a value out of its range or not of its kind;
// - otherwise the query, with the defaults for what was not given.
using ParsedQuery = std::optional<std::expected<ListQuery, BadParameter>>;

// `query` is the text after "?"; `accepted` the names the route takes.
[[nodiscard]] ParsedQuery parse_list_query(std::string_view query, std::span<const std::string_view> accepted);

}  // namespace quillon::hud
