// The Windows build lower-cases as ICU's root locale does: for every Unicode
// scalar value, and for text where a capital sigma's context decides its
// form; and its White_Space is ICU's. There is no ICU for Windows to call, so
// the expected values were written down from the build machine's ICU
// (tools/unicode_tables.cpp); the Linux build's test calls ICU itself.
#include <string>

#include <gtest/gtest.h>

#include "text/unicode.hpp"

namespace quillon::unicode {
namespace {

struct LowerCaseChange {
    char32_t code_point;
    const char* lowered;
};
struct LowerCaseContext {
    const char* text;
    const char* lowered;
};
struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "lower_case_expected.inc"

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        out += {digits[v >> 4], digits[v & 0xF], ' '};
    }
    return out;
}

TEST(LowerCaseAsIcu, EveryScalarValue) {
    std::size_t next_change = 0;
    std::size_t differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text;
        append_utf8(text, c);
        std::string expected = text;
        if (next_change < std::size(kLowerCaseChanges) && kLowerCaseChanges[next_change].code_point == c)
            expected = kLowerCaseChanges[next_change++].lowered;
        const std::string got = unicode::lower_case(text);
        if (got != expected && ++differences <= 20) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": got " << hex(got) << ", ICU "
                          << hex(expected);
        }
    }
    EXPECT_EQ(differences, 0u);
    EXPECT_EQ(next_change, std::size(kLowerCaseChanges)) << "the expected table is not in code point order";
}

TEST(LowerCaseAsIcu, FinalSigmaContexts) {
    for (const LowerCaseContext& c : kLowerCaseContexts)
        EXPECT_EQ(hex(quillon::unicode::lower_case(c.text)), hex(c.lowered)) << "text " << hex(c.text);
}

TEST(WhiteSpaceAsIcu, EveryScalarValue) {
    std::size_t next_range = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (next_range < std::size(kWhiteSpaceRanges) && c > kWhiteSpaceRanges[next_range].last) ++next_range;
        const bool expected = next_range < std::size(kWhiteSpaceRanges) && c >= kWhiteSpaceRanges[next_range].first;
        ASSERT_EQ(is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(WhiteSpaceAsIcu, TheCharactersTheLineRulesSkip) {
    for (const char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                             U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (const char32_t c : {U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u0000', U'\U0010FFFF'})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace quillon::unicode
