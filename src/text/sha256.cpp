#include "text/sha256.hpp"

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

}  // namespace quillon
