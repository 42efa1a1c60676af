#include "text/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace quillon::unicode {
namespace {

// What the generated tables tell about one scalar value.
constexpr std::uint8_t kSpecialLower = 1;  // lower-cases to several characters: see kSpecialLowers
constexpr std::uint8_t kCased = 2;
constexpr std::uint8_t kCaseIgnorable = 4;
constexpr std::uint8_t kWhiteSpace = 8;

struct Properties {
    std::int32_t lower_delta;  // the lower-case form, less the scalar value itself
    std::uint8_t flags;
};

struct SpecialLower {
    char32_t code_point;
    const char* lowered;  // UTF-8
};

// Generated while building from the build machine's ICU (tools/unicode_tables.cpp);
// ICU stays the reference that the unit tests compare with.
#include "unicode_tables.inc"

constexpr std::size_t kBlockMask = (std::size_t{1} << kBlockShift) - 1;

const Properties& properties(char32_t c) {
    if (c >= kTableEnd) return kProperties[0];
    const std::size_t block = kBlockOf[c >> kBlockShift];
    return kProperties[kBlocks[(block << kBlockShift) | (c & kBlockMask)]];
}

constexpr char32_t kCapitalSigma = 0x03A3;

// Whether the text from `at` on starts, past any case-ignorable characters,
// with a cased letter: the half of Final_Sigma that looks ahead. As in ICU,
// a character both cased and case-ignorable is passed over, and an
// ill-formed sequence ends the search.
bool cased_letter_follows(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const Decoded step = decode(text, at);
        if (step.code_point < 0) return false;
        const std::uint8_t flags = properties(static_cast<char32_t>(step.code_point)).flags;
        if ((flags & kCaseIgnorable) == 0) return (flags & kCased) != 0;
        at += step.length;
    }
    return false;
}

void append_special(std::string& out, char32_t c) {
    const auto* found = std::lower_bound(std::begin(kSpecialLowers), std::end(kSpecialLowers), c,
                                         [](const SpecialLower& s, char32_t value) { return s.code_point < value; });
    out.append(found->lowered);
}

}  // namespace

Decoded decode(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    const int trails = trail_count(lead);
    if (trails == 0) return {-1, 1};
    const auto [low, high] = second_byte_range(lead);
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

bool is_white_space(char32_t code_point) { return (properties(code_point).flags & kWhiteSpace) != 0; }

std::string lower_case(std::string_view text) {
    // ASCII maps the same under every rule, and is nearly all of a catalogue.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    lower_case_into(text, out);
    return out;
}

void lower_case_into(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + 8);
    // Most characters lower-case to themselves (ASCII other than capitals,
    // scripts without case): they are copied a run at a time, from here.
    std::size_t unchanged_from = 0;
    // Final_Sigma's look back, kept up to date on the way: whether the last
    // character that is not case-ignorable is cased. Ill-formed bytes, which
    // stay as they are, end it.
    bool cased_before = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto lead = static_cast<unsigned char>(text[at]);
        std::int32_t code_point = lead;
        if (lead < 0x80) {
            ++at;
        } else {
            const Decoded step = decode(text, at);
            at += step.length;
            code_point = step.code_point;
            if (code_point < 0) {
                cased_before = false;
                continue;
            }
        }
        const auto c = static_cast<char32_t>(code_point);
        const Properties& p = properties(c);
        if (p.lower_delta != 0 || (p.flags & kSpecialLower) != 0) {
            out.append(text.substr(unchanged_from, start - unchanged_from));
            unchanged_from = at;
            if (c == kCapitalSigma) {
                out.append(cased_before && !cased_letter_follows(text, at) ? "\xCF\x82" : "\xCF\x83");
            } else if ((p.flags & kSpecialLower) != 0) {
                append_special(out, c);
            } else {
                append_utf8(out, static_cast<char32_t>(code_point + p.lower_delta));
            }
        }
        if ((p.flags & kCaseIgnorable) == 0) cased_before = (p.flags & kCased) != 0;
    }
    out.append(text.substr(unchanged_from));
}

}  // namespace quillon::unicode
