/*
 * Decodes in one left-to-right pass that never rescans its output, so "%2541" gives "%41", and
 * "%2B" gives "+" even under Plus::space.
 */
#include "ui/percent_decode.hpp"

#include "text/hex.hpp"

namespace quillon::hud {

std::string percent_decode(std::string_view text, Plus plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plus == Plus::space) {
            out.push_back(' ');
            continue;
        }
        // Both digits must lie inside the text: at i = 0, "%41" (size 3) passes and "%4" falls
        // through to be copied.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace quillon::hud
