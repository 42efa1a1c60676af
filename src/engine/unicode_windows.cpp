// The Windows side of the Unicode seam. The system lower-cases single
// characters as ICU's root locale does (LCMAP_LINGUISTIC_CASING; without it
// eleven differ), but knows neither U+0130's two-character form nor the
// final-sigma rule; those two are added here. Their properties (Cased,
// Case_Ignorable) and White_Space come from tables generated from ICU while
// building, so no table is typed by hand.
#include <windows.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "unicode.hpp"

namespace quillon::unicode {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "unicode_tables.inc"

bool in(std::span<const CodePointRange> ranges, char32_t c) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](char32_t value, const CodePointRange& r) { return value < r.first; });
    return after != ranges.begin() && c <= std::prev(after)->last;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kCapitalIWithDot = 0x0130;

void lower_one(std::string& out, char32_t c) {
    std::array<wchar_t, 2> in_units{};
    int count = 1;
    if (c >= 0x10000) {
        in_units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in_units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        count = 2;
    } else {
        in_units[0] = static_cast<wchar_t>(c);
    }
    std::array<wchar_t, 8> out_units{};
    const int got = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in_units.data(),
                                  count, out_units.data(), static_cast<int>(out_units.size()), nullptr, nullptr, 0);
    // A mapping that failed leaves the character as it is.
    if (got <= 0) {
        append_utf8(out, c);
        return;
    }
    for (int i = 0; i < got; ++i) {
        const auto unit = static_cast<char32_t>(out_units[static_cast<std::size_t>(i)]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < got) {
            const auto low = static_cast<char32_t>(out_units[static_cast<std::size_t>(++i)]);
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            append_utf8(out, unit);
        }
    }
}

// Unicode's Final_Sigma: a cased letter before (case-ignorable characters
// between are passed over), and none after. As in ICU, a character that is
// both cased and case-ignorable is passed over, and an ill-formed sequence
// ends the search.
bool cased_letter_beside(const std::vector<Decoded>& steps, std::size_t at, int direction) {
    for (std::size_t i = at; direction < 0 ? i-- > 0 : ++i < steps.size();) {
        const std::int32_t c = steps[i].code_point;
        if (c < 0) return false;
        if (in(kCaseIgnorable, static_cast<char32_t>(c))) continue;
        return in(kCased, static_cast<char32_t>(c));
    }
    return false;
}

}  // namespace

bool is_white_space(char32_t code_point) { return in(kWhiteSpace, code_point); }

std::string lower_case(std::string_view text) {
    std::vector<Decoded> steps;
    for (std::size_t at = 0; at < text.size(); at += steps.back().length) steps.push_back(decode(text, at));
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    for (std::size_t i = 0; i < steps.size(); at += steps[i].length, ++i) {
        const std::int32_t c = steps[i].code_point;
        if (c < 0) {
            out.append(text.substr(at, steps[i].length));
        } else if (c == kCapitalIWithDot) {
            out.append("i\xCC\x87");
        } else if (c == kCapitalSigma) {
            const bool final = cased_letter_beside(steps, i, -1) && !cased_letter_beside(steps, i, +1);
            out.append(final ? "\xCF\x82" : "\xCF\x83");
        } else {
            lower_one(out, static_cast<char32_t>(c));
        }
    }
    return out;
}

}  // namespace quillon::unicode
