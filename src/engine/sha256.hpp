#pragma once
// The one digest the program uses. Only sha256.cpp knows which library
// computes it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes. Thread-safe.
[[nodiscard]] Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lowercase hex digits, written to out[0..63].
void write_hex(const Sha256Digest& digest, char* out);

// The digest as 64 lowercase hex digits.
[[nodiscard]] std::string to_hex(const Sha256Digest& digest);

// SHA-256 as 64 lowercase hex digits.
[[nodiscard]] inline std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace quillon
