#pragma once
// The one digest the program uses. Only its implementation file (sha256.cpp,
// or sha256_cng.cpp on Windows) knows which library computes it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes. Thread-safe.
[[nodiscard]] Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lowercase hex digits, written to out[0..63].
inline void write_hex(const Sha256Digest& digest, char* out) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const std::uint8_t byte : digest) {
        *out++ = hex[byte >> 4];
        *out++ = hex[byte & 0xF];
    }
}

// The digest as 64 lowercase hex digits.
[[nodiscard]] inline std::string to_hex(const Sha256Digest& digest) {
    std::string out(digest.size() * 2, '\0');
    write_hex(digest, out.data());
    return out;
}

}  // namespace quillon
