#pragma once
// JSON values in nlohmann's tree, written as the system's compact text: the
// one header of the text layer that includes the library, for the callers
// that build a whole value before they write it.
#include <string>

#include <nlohmann/json.hpp>

namespace quillon::json_text {

// The value's compact text (json_write.hpp's rules); object members come in
// ascending byte order, as nlohmann's default object (a std::map) holds them.
[[nodiscard]] std::string compact(const nlohmann::json& value);

}  // namespace quillon::json_text
