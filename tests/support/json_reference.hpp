#pragma once
// nlohmann's own parser, which json_text::parse used to call: the reference
// that the tests hold the system's reader to.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::testing_support {

// The value nlohmann's parser reads from the whole text, built as
// json_text::parse builds it (a repeated member name keeps the later value,
// nesting past json_text::kMaxDepth refused); nothing for a text it refuses,
// and for one with a NUL byte or a leading byte-order mark, which it would
// read past but JSON does not allow.
[[nodiscard]] std::optional<nlohmann::json> parse_with_library(std::string_view text);

}  // namespace quillon::testing_support
