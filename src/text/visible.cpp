#include "text/visible.hpp"

#include "text/utf8.hpp"

namespace quillon {
namespace {
// U+202A..U+202E (embeddings, overrides and their end) and U+2066..U+2069
// (isolates and their end), as UTF-8: they reorder the text after them on a
// terminal that runs the bidirectional algorithm, so that an id can be made
// to read as another one.
bool is_bidi_control(std::string_view sequence) {
    if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(sequence[1]);
    const auto third = static_cast<unsigned char>(sequence[2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}
}  // namespace

std::string visible(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto escaped = [&](std::string& out, const char* prefix, unsigned char c) {
        out.append(prefix);
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c == '\n') {
            out.append("\\n");
            ++i;
        } else if (c == '\r') {
            out.append("\\r");
            ++i;
        } else if (c == '\t') {
            out.append("\\t");
            ++i;
        } else if (c < 0x80) {
            escaped(out, "\\x", c);
            ++i;
        } else {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            const std::string_view sequence = text.substr(i, length);
            if (length == 1 || sequence.size() != length || !is_valid_utf8(sequence)) {
                escaped(out, "\\x", c);
                ++i;
            } else if (c == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0) {
                escaped(out, "\\u00", static_cast<unsigned char>(sequence[1]));
                i += length;
            } else if (is_bidi_control(sequence)) {
                // U+20xx: the last two bytes carry the low eight bits.
                const auto low = static_cast<unsigned char>(((sequence[1] & 0x3) << 6) | (sequence[2] & 0x3F));
                escaped(out, "\\u20", low);
                i += length;
            } else {
                out.append(sequence);
                i += length;
            }
        }
    }
    return out;
}

}  // namespace quillon
