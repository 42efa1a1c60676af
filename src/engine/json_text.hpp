#pragma once
// The system's own compact JSON text, and a reader with a nesting limit.
//
// Writer rules: no white space between tokens; object members in ascending
// byte order (nlohmann's default object is a std::map, which gives that);
// floats in the shortest form that reads back, whole values keeping ".0",
// exponent form (signed exponent) only outside 1e-5..1e15, non-finite as null;
// strings escape only '"', '\\' and U+0000..U+001F.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::json_text {

inline constexpr int kMaxDepth = 127;

void append_string(std::string& out, std::string_view text);
void append_double(std::string& out, double value);
void append(std::string& out, const nlohmann::json& value);
[[nodiscard]] std::string compact(const nlohmann::json& value);

// Shortest round-trip decimal in plain notation, no exponent and no trailing
// ".0" (2000 µs / 1000 reads "2"); for console figures, not JSON.
[[nodiscard]] std::string plain_shortest(double value);

// One JSON value from the whole text (JSON white space allowed around it).
// Fails on anything else, and on nesting deeper than kMaxDepth, which is
// detected while parsing so that deep input cannot exhaust the stack.
// A repeated member name keeps the later value.
[[nodiscard]] std::optional<nlohmann::json> parse(std::string_view text);

// The same, read by nlohmann's own parser, which parse() used to call: the
// reference that tests hold parse() to.
[[nodiscard]] std::optional<nlohmann::json> parse_with_library(std::string_view text);

}  // namespace quillon::json_text
