#pragma once
// Finding the first of a few bytes in a run of text, eight bytes at a time:
// what the catalogue readers spend most of their time on is stepping over the
// ordinary bytes of a field to the quote, comma or line break that ends it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/unicode.hpp"

namespace quillon::byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The high bit of each byte of `word` that equals `byte` is set; a byte above
// the lowest such one may be marked wrongly, so only the lowest mark counts.
constexpr std::uint64_t equal_to(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

// The same for the bytes below `bound` (at most 128).
constexpr std::uint64_t below(std::uint64_t word, unsigned char bound) {
    return (word - kOnes * bound) & ~word & kHighs;
}

// Eight bytes from p, read little-endian: the byte at the lowest address is
// the word's lowest, so the lowest mark is the first byte marked.
inline std::uint64_t load(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The first byte in [p, end) that `is_stop(byte)` holds for, or end; `marks`
// gives, for eight bytes read little-endian, a word whose lowest high bit
// marks the first such byte (zero when there is none), agreeing with is_stop.
template <class Marks, class IsStop>
const char* find_first(const char* p, const char* end, Marks marks, IsStop is_stop) {
    while (end - p >= 8) {
        const std::uint64_t found = marks(load(p));
        if (found != 0) return p + (std::countr_zero(found) >> 3);
        p += 8;
    }
    while (p != end && !is_stop(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Whether two runs of n bytes are equal; for the short names and texts the
// readers compare, where a call to memcmp costs more than the comparing.
inline bool same(const char* a, const char* b, std::size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++a, ++b, --n) {
        if (*a != *b) return false;
    }
    return true;
}

// A 64-bit hash of short texts, eight bytes a step, every bit of the input
// reaching the top bits (which the id check buckets by). Not for anything
// an attacker's collisions could slow: the callers compare on equal hashes.
inline std::uint64_t hash(std::string_view text) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
    std::uint64_t h = (text.size() + 1) * kMix;
    const char* p = text.data();
    std::size_t n = text.size();
    const auto step = [&](std::uint64_t word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 29;
    };
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        step(word);
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        step(word);
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
}

// The length of the well-formed UTF-8 sequence that starts at p with a byte
// that is not ASCII, or 0 when it is ill-formed (overlong forms, surrogates,
// values above U+10FFFF, truncation): the rules of unicode::decode, without a call.
inline std::size_t utf8_sequence(const char* p, const char* end) {
    const auto lead = static_cast<unsigned char>(p[0]);
    const int trails = unicode::trail_count(lead);
    if (trails == 0) return 0;
    const auto length = static_cast<std::size_t>(trails) + 1;
    if (static_cast<std::size_t>(end - p) < length) return 0;
    const auto [low, high] = unicode::second_byte_range(lead);
    const auto second = static_cast<unsigned char>(p[1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!unicode::is_trail(static_cast<unsigned char>(p[k]))) return 0;
    }
    return length;
}

}  // namespace quillon::byte_scan
