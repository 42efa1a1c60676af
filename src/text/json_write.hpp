#pragma once
// The system's own compact JSON text, a token at a time: what every writer
// of JSON in the program appends, whether from a tree (json_tree.hpp), from
// a reader's events (json_canonical.hpp) or from a record's fields.
//
// Rules: no white space between tokens; integers in plain decimal; floats in
// the shortest form that reads back, whole values keeping ".0", exponent form
// (signed exponent) only outside 1e-5..1e15, non-finite as null; strings
// escape only '"', '\\' and U+0000..U+001F.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::json_text {

void append_string(std::string& out, std::string_view text);
void append_double(std::string& out, double value);
void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);

// Shortest round-trip decimal in plain notation, no exponent and no trailing
// ".0" (2000 µs / 1000 reads "2"); for console figures, not JSON.
[[nodiscard]] std::string plain_shortest(double value);

}  // namespace quillon::json_text
