#include "unicode.hpp"

namespace quillon::unicode {

Decoded decode(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    const int trails = trail_count(lead);
    if (trails == 0) return {-1, 1};
    // The second byte's range depends on the lead: this is what rules out
    // overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    else if (lead == 0xED) high = 0x9F;
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;
    std::int32_t value = lead & (0x3F >> trails);
    for (int k = 1; k <= trails; ++k) {
        const auto index = static_cast<std::size_t>(k);
        if (at + index >= bytes.size()) return {-1, index};
        const unsigned char next = byte(index);
        if (k == 1 ? (next < low || next > high) : !is_trail(next)) return {-1, index};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, static_cast<std::size_t>(trails) + 1};
}

}  // namespace quillon::unicode
