#include "ui/hud_query.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/paging.hpp"
#include "text/utf8.hpp"
#include "ui/percent_decode.hpp"

namespace quillon::hud {
namespace {

BadParameter bad(std::string_view name, std::string_view why) {
    std::string message = "parameter '";
    message.append(name).append("' ").append(why);
    return {std::move(message)};
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole text as an unsigned decimal integer; nullopt for anything else
// (signs, blanks, an empty text, a value beyond 64 bits).
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whether a decimal text that from_chars found out of range lies below the
// least double rather than above the greatest. The one is a negative power
// of ten and the other a positive one, so the sign of the power of ten of the
// text's first significant digit tells. Only that sign matters, so both
// counts stop where no text could outweigh them.
bool underflows(std::string_view text) {
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    std::size_t i = text.starts_with('-') ? 1 : 0;
    std::int64_t leading = 0;  // the power of ten of the first significant digit
    bool found = false;
    bool fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            fraction = true;
        } else if (fraction) {
            if (found) continue;
            leading = std::max(leading - 1, -kFar);
            found = text[i] != '0';
        } else if (found) {
            leading = std::min(leading + 1, kFar);
        } else {
            found = text[i] != '0';
        }
    }
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < text.size()) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), kFar);
    }
    return leading + (negative ? -exponent : exponent) < 0;
}

// A finite decimal number, one too small for a double read as 0 (with its
// sign), as a value written to more places than a double holds is rounded.
std::optional<double> finite_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range && underflows(text)) return text.starts_with('-') ? -0.0 : 0.0;
    if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Calls `take(pair)` for each text between "&" separators, in order, the
// empty ones included.
template <class Take>
void each_pair(std::string_view query, Take take) {
    while (true) {
        const std::size_t amp = query.find('&');
        take(query.substr(0, amp));
        if (amp == std::string_view::npos) return;
        query.remove_prefix(amp + 1);
    }
}

std::pair<std::string, std::string> decoded_pair(std::string_view pair) {
    const std::size_t eq = pair.find('=');
    return {percent_decode(pair.substr(0, eq), Plus::space),
            eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), Plus::space)};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    each_pair(query, [&](std::string_view pair) { pairs.push_back(decoded_pair(pair)); });
    return pairs;
}

ParsedQuery parse_list_query(std::string_view query, std::span<const std::string_view> accepted) {
    // An empty pair names nothing, as URLSearchParams reads it: what a
    // script leaves when it joins parameters with a "&" too many.
    std::vector<std::pair<std::string, std::string>> pairs;
    each_pair(query, [&](std::string_view pair) {
        if (!pair.empty()) pairs.push_back(decoded_pair(pair));
    });
    for (const auto& [name, value] : pairs) {
        if (std::find(accepted.begin(), accepted.end(), name) == accepted.end()) return std::nullopt;
    }
    ListQuery result;
    result.limit = kDefaultPageLimit;
    std::vector<std::string_view> seen;
    for (const auto& [name, value] : pairs) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return std::unexpected(bad(name, "is given more than once"));
        }
        seen.push_back(name);
        if (name == "q") {
            if (!is_valid_utf8(value)) return std::unexpected(bad(name, "must be UTF-8 text"));
            result.q = value;
        } else if (name == "min") {
            // The search form sends its empty field: no minimum.
            if (value.empty()) continue;
            const auto number = finite_number(value);
            if (!number) return std::unexpected(bad(name, "must be a finite number"));
            result.min = *number;
            result.min_text = value;
        } else if (name == "limit") {
            const auto number = whole_number(value);
            if (!number || *number < 1 || *number > kMaxPageLimit) {
                return std::unexpected(bad(name, "must be a whole number from 1 to 1000"));
            }
            result.limit = static_cast<std::size_t>(*number);
        } else if (name == "offset") {
            if (!all_digits(value)) return std::unexpected(bad(name, "must be a whole number of at least 0"));
            static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "an offset fits in a size");
            // Past 64 bits an offset is past every list all the same, as MCP reads it.
            constexpr std::uint64_t kPastEveryList = std::numeric_limits<std::uint64_t>::max();
            result.offset = static_cast<std::size_t>(whole_number(value).value_or(kPastEveryList));
        }
    }
    return result;
}

}  // namespace quillon::hud
