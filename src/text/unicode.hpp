#pragma once
// The Unicode services the program needs, the same on every system: strict
// UTF-8 decoding, the White_Space property and root-locale lower-casing. The
// last two answer from tables generated from ICU while building
// (tools/unicode_tables.cpp), so they give ICU's answers without ICU.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8_encode.hpp"  // append_utf8, the encoder, shared with the platform layer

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

// The bytes the second byte of a sequence may be after `lead` (C2 to F4):
// the rule that leaves out overlong forms, surrogates and values above
// U+10FFFF.
struct ByteRange {
    unsigned char low;
    unsigned char high;
};
[[nodiscard]] constexpr ByteRange second_byte_range(unsigned char lead) {
    if (lead == 0xE0) return {0xA0, 0xBF};
    if (lead == 0xED) return {0x80, 0x9F};
    if (lead == 0xF0) return {0x90, 0xBF};
    if (lead == 0xF4) return {0x80, 0x8F};
    return {0x80, 0xBF};
}

// Unicode's White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point);

// Full lower-case mapping in the root locale: final sigma, and one character
// to several (U+0130). Ill-formed bytes pass through unchanged and end the
// context a final sigma looks at. Thread-safe.
[[nodiscard]] std::string lower_case(std::string_view text);
// The same into `out`, whose room is kept: a scan lowers many fields.
void lower_case_into(std::string_view text, std::string& out);

}  // namespace quillon::unicode
