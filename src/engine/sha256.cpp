#include "sha256.hpp"

#include <nettle/sha2.h>

namespace quillon {

// Nettle keeps its state in a plain struct and picks its compression
// function (SHA-NI where the processor has it) when the library loads, so a
// digest needs no per-process or per-call set-up and allocates nothing.
Sha256Digest sha256(std::string_view bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    Sha256Digest digest{};
    sha256_digest(&ctx, digest.size(), digest.data());
    return digest;
}

void write_hex(const Sha256Digest& digest, char* out) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const std::uint8_t byte : digest) {
        *out++ = hex[byte >> 4];
        *out++ = hex[byte & 0xF];
    }
}

std::string to_hex(const Sha256Digest& digest) {
    std::string out(digest.size() * 2, '\0');
    write_hex(digest, out.data());
    return out;
}

}  // namespace quillon
