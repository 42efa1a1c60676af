#pragma once
// UTF-8 checks shared by every front end: each text the program writes is
// UTF-8, so input that is not is refused or made printable at the edge.
#include <string>
#include <string_view>

namespace quillon {

// True when the bytes are well-formed UTF-8 (strict: no overlong forms,
// surrogates or values above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes with each ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

}  // namespace quillon
