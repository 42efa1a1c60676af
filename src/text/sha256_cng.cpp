// SHA-256 from Windows' own cryptography (CNG), so the Windows build needs no
// OpenSSL: there is none for MinGW, and the system's is FIPS-validated.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "text/sha256.hpp"

namespace quillon {
namespace {

// Opened once; CNG allows one provider handle to make hash objects on any thread.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return BCRYPT_ALG_HANDLE{};
        return opened;
    }();
    return provider;
}

struct HashCloser {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~HashCloser() {
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
};

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    HashCloser closer;
    const BCRYPT_ALG_HANDLE provider = sha256_provider();
    bool ok = provider != nullptr && BCryptCreateHash(provider, &closer.hash, nullptr, 0, nullptr, 0, 0) == 0;
    // BCryptHashData takes a 32-bit length.
    while (ok && !bytes.empty()) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1U << 30));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        ok = BCryptHashData(closer.hash, data, chunk, 0) == 0;
        bytes.remove_prefix(chunk);
    }
    ok = ok && BCryptFinishHash(closer.hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
    // Only a missing provider or an allocation failure inside CNG gets here.
    if (!ok) throw std::runtime_error("SHA-256 digest failed");
    return digest;
}

}  // namespace quillon
