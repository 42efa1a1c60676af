#pragma once
// JSON texts read into nlohmann's tree, by the system's reader and by
// nlohmann's own parser, which the product used to call: the tests compare
// values as trees, and hold the system's reader to the library's.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::testing_support {

// The value json_text::read reads from the whole text, as a tree: nothing
// where it fails (nesting past json_text::kMaxDepth too). A repeated member
// name keeps the later value.
[[nodiscard]] std::optional<nlohmann::json> parse_json(std::string_view text);

// The value nlohmann's parser reads from the whole text, built as
// parse_json builds it; nothing for a text it refuses, and for one with a
// NUL byte or a leading byte-order mark, which it would read past but JSON
// does not allow.
[[nodiscard]] std::optional<nlohmann::json> parse_with_library(std::string_view text);

// Whether json_text::read takes the whole text, without building anything.
[[nodiscard]] bool reads_as_json(std::string_view text);

}  // namespace quillon::testing_support
