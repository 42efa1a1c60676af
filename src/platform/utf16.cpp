/*
 * Turns UTF-16 units into UTF-8 by joining surrogate pairs, and trims a program path to its name.
 * The decoder carries a pending high surrogate between calls and rejects unpaired ones, while the
 * command-line conversion sees its whole input at once and encodes them as they are.
 */
#include "platform/utf16.hpp"

#include "base/utf8_encode.hpp"

namespace quillon::platform {
namespace {

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool Utf16Decoder::feed(std::u16string_view units, std::string& out) {
    for (const char16_t unit : units) {
        if (high_ != 0) {
            // Failure leaves high_ set and keeps in `out` whatever was appended before the bad
            // unit.
            if (!is_low(unit)) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unicode::append_utf8(out, 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
        } else if (is_high(unit)) {
            high_ = unit;
        } else if (is_low(unit)) {
            return false;
        } else {
            unicode::append_utf8(out, unit);
        }
    }
    return true;
}

std::string command_line_word(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // The bounds check comes first, so a high surrogate in last place is encoded alone.
        if (is_high(unit) && i + 1 < units.size() && is_low(units[i + 1])) {
            const char16_t low = units[++i];
            unicode::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
        } else {
            unicode::append_utf8(out, unit);
        }
    }
    return out;
}

std::string bare_program_name(std::string_view path) {
    const auto separator = path.find_last_of("\\/");
    std::string name(separator == std::string_view::npos ? path : path.substr(separator + 1));
    // A name that is just ".exe" stays whole, so stripping never leaves it empty.
    if (name.size() > 4) {
        std::string suffix = name.substr(name.size() - 4);
        for (char& c : suffix) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (suffix == ".exe") name.resize(name.size() - 4);
    }
    return name;
}

}  // namespace quillon::platform
