#pragma once
// The one digest the program uses. Only sha256.cpp knows which library
// computes it.
#include <string>
#include <string_view>

namespace quillon {

// SHA-256 as 64 lowercase hex digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace quillon
