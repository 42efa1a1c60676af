// The shared UTF-8 decoder against ICU's own U8_NEXT, which the program used
// before the decoder existed: every ill-formed stretch must be measured the
// same, or to_valid_utf8 would write a different number of U+FFFD.
#include <array>
#include <string>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "unicode.hpp"

namespace quillon::unicode {
namespace {

// ICU's answer for the sequence at the start of `bytes`.
Decoded icu_decode(const std::string& bytes) {
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(bytes.data()), i, static_cast<std::int32_t>(bytes.size()), c);
    return {c < 0 ? -1 : c, static_cast<std::size_t>(i)};
}

std::string fmt_byte(char b) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto v = static_cast<unsigned char>(b);
    return {hex[v >> 4], hex[v & 0xF], ' '};
}

void expect_same(const std::string& bytes) {
    const Decoded ours = decode(bytes, 0);
    const Decoded icu = icu_decode(bytes);
    std::string hex;
    for (const char b : bytes) hex += fmt_byte(b);
    ASSERT_EQ(ours.code_point, icu.code_point) << "bytes " << hex;
    ASSERT_EQ(ours.length, icu.length) << "bytes " << hex;
}

TEST(Utf8Decoder, AgreesWithIcuOnEveryTwoByteStartAndTheBoundariesBeyond) {
    // Every lead and second byte; the third and fourth from the values where
    // the rules change (ASCII, each trail range's ends, leads, never-valid bytes).
    constexpr std::array<unsigned char, 14> edges{0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                                  0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF4, 0xFF};
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string two{static_cast<char>(first), static_cast<char>(second)};
            expect_same(two.substr(0, 1));
            expect_same(two);
            if (trail_count(static_cast<unsigned char>(first)) < 2) continue;
            for (const unsigned char third : edges) {
                expect_same(two + static_cast<char>(third));
                for (const unsigned char fourth : edges) expect_same(two + static_cast<char>(third) + static_cast<char>(fourth));
            }
        }
    }
}

TEST(Utf8Decoder, EncodesEveryScalarValueBackToItself) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string bytes;
        append_utf8(bytes, c);
        const Decoded back = decode(bytes, 0);
        ASSERT_EQ(back.code_point, static_cast<std::int32_t>(c));
        ASSERT_EQ(back.length, bytes.size());
    }
}

}  // namespace
}  // namespace quillon::unicode
