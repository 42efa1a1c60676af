#include "utf8.hpp"

#include <cstdint>
#include <cstring>

#include "unicode.hpp"

namespace quillon {

bool is_valid_utf8(std::string_view bytes) {
    // Nearly every line read is all ASCII: eight bytes at a time up to the
    // first byte that is not, which is where a sequence starts.
    std::size_t at = 0;
    for (std::uint64_t word = 0; at + 8 <= bytes.size(); at += 8) {
        std::memcpy(&word, bytes.data() + at, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (at < bytes.size()) {
        const unicode::Decoded step = unicode::decode(bytes, at);
        if (step.code_point < 0) return false;
        at += step.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t at = 0; at < bytes.size();) {
        const unicode::Decoded step = unicode::decode(bytes, at);
        if (step.code_point < 0) out += "\xEF\xBF\xBD";
        else out += bytes.substr(at, step.length);
        at += step.length;
    }
    return out;
}

}  // namespace quillon
