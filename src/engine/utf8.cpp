#include "utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/utf8.h>

namespace quillon {
namespace {

// ICU's offsets are int32_t; walk in slices so that a huge text stays correct.
// A slice may end inside a sequence; it backs up to the lead byte so that the
// next slice starts on a boundary. `visit(code_point_or_negative, bytes)`.
template <typename Visit>
void walk(std::string_view bytes, Visit&& visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t end = std::min(bytes.size(), offset + (std::size_t{1} << 30));
        for (int k = 0; k < 3 && end < bytes.size() && U8_IS_TRAIL(s[end]); ++k) --end;
        const auto length = static_cast<std::int32_t>(end - offset);
        std::int32_t i = 0;
        while (i < length) {
            const std::int32_t from = i;
            UChar32 c = 0;
            // Negative for any ill-formed sequence, surrogates and overlong forms included.
            U8_NEXT(s + offset, i, length, c);
            if (!visit(c, bytes.substr(offset + static_cast<std::size_t>(from), static_cast<std::size_t>(i - from))))
                return;
        }
        offset = end;
    }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    // Nearly every line read is all ASCII: eight bytes at a time up to the
    // first byte that is not, which is where a sequence starts.
    std::size_t ascii = 0;
    for (std::uint64_t word = 0; ascii + 8 <= bytes.size(); ascii += 8) {
        std::memcpy(&word, bytes.data() + ascii, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    bytes.remove_prefix(ascii);
    bool valid = true;
    walk(bytes, [&](std::int32_t c, std::string_view) { return valid = c >= 0; });
    return valid;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    walk(bytes, [&](std::int32_t c, std::string_view sequence) {
        if (c < 0) out += "\xEF\xBF\xBD";
        else out += sequence;
        return true;
    });
    return out;
}

}  // namespace quillon
