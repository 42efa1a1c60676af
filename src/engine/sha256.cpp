#include "sha256.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace quillon {
namespace {

struct DigestCloser {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, DigestCloser> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
        // Only an allocation failure inside OpenSSL gets here.
        throw std::runtime_error("SHA-256 digest failed");
    }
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
