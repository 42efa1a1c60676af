#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "text/byte_scan.hpp"
#include "text/unicode.hpp"

namespace quillon {

bool is_valid_utf8(std::string_view bytes) {
    // Nearly every text read is ASCII, and the rest mostly ASCII between
    // its other characters: eight bytes at a time up to a byte that is not,
    // where a sequence starts, and back to eight at a time after it.
    std::size_t at = 0;
    while (at < bytes.size()) {
        for (std::uint64_t word = 0; at + 8 <= bytes.size(); at += 8) {
            std::memcpy(&word, bytes.data() + at, 8);
            if ((word & 0x8080808080808080u) != 0) break;
        }
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
        if (at == bytes.size()) break;
        const std::size_t length = byte_scan::utf8_sequence(bytes.data() + at, bytes.data() + bytes.size());
        if (length == 0) return false;
        at += length;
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
