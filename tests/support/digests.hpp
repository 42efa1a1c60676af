#pragma once
// What the tests compare digests with.
#include <string>
#include <string_view>

namespace quillon::testing_support {

// SHA-256 as 64 lowercase hex digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace quillon::testing_support
