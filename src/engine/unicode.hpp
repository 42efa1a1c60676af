#pragma once
// The Unicode services the program needs, the same on every system: strict
// UTF-8 decoding, the White_Space property and root-locale lower-casing. The
// last two answer from tables generated from ICU while building
// (tools/unicode_tables.cpp), so they give ICU's answers without ICU.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::unicode {

// One step through UTF-8: the scalar value that starts at bytes[at] and the
// bytes it takes, or for an ill-formed sequence (overlong forms, surrogates,
// values above U+10FFFF, truncation) code_point -1 and the length of its
// maximal subpart, at least 1, so that each ill-formed stretch is replaced by
// as many U+FFFD as Unicode recommends. at must be below bytes.size().
struct Decoded {
    std::int32_t code_point;
    std::size_t length;
};
[[nodiscard]] Decoded decode(std::string_view bytes, std::size_t at);

// How many trail bytes a lead byte announces: 1 to 3 for C2 to F4, 0 for any
// other byte (ASCII, a trail byte, or one that never starts a sequence).
[[nodiscard]] constexpr int trail_count(unsigned char lead) {
    if (lead < 0xC2 || lead > 0xF4) return 0;
    return 1 + (lead >= 0xE0) + (lead >= 0xF0);
}
[[nodiscard]] constexpr bool is_trail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-8 form of a scalar value.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Unicode's White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point);

// Full lower-case mapping in the root locale: final sigma, and one character
// to several (U+0130). Ill-formed bytes pass through unchanged and end the
// context a final sigma looks at. Thread-safe.
[[nodiscard]] std::string lower_case(std::string_view text);

}  // namespace quillon::unicode
