#include "hud_query.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "utf8.hpp"

namespace quillon::hud {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

BadParameter bad(std::string_view name, std::string_view why) {
    std::string message = "parameter '";
    message.append(name).append("' ").append(why);
    return {std::move(message)};
}

// The whole text as an unsigned decimal integer; nullopt for anything else
// (signs, blanks, an empty text, a value beyond 64 bits).
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> finite_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
            continue;
        }
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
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

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        pairs.emplace_back(form_decode(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) return pairs;
        query.remove_prefix(amp + 1);
    }
}

ParsedQuery parse_list_query(std::string_view query, std::span<const std::string_view> accepted) {
    const auto pairs = form_pairs(query);
    for (const auto& [name, value] : pairs) {
        if (std::find(accepted.begin(), accepted.end(), name) == accepted.end()) return std::nullopt;
    }
    ListQuery result;
    result.limit = kDefaultLimit;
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
            if (!number || *number < 1 || *number > kMaxLimit) {
                return std::unexpected(bad(name, "must be a whole number from 1 to 1000"));
            }
            result.limit = static_cast<std::size_t>(*number);
        } else if (name == "offset") {
            const auto number = whole_number(value);
            if (!number) return std::unexpected(bad(name, "must be a whole number of at least 0"));
            static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "an offset fits in a size");
            result.offset = static_cast<std::size_t>(*number);
        }
    }
    return result;
}

}  // namespace quillon::hud
