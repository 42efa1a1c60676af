// The Unicode services against ICU, the reference they were generated from,
// called here directly: lower-casing in the root locale (every scalar value,
// and sigma in every kind of context), White_Space, and the UTF-8 decoder
// against ICU's own U8_NEXT, which the program used before the decoder
// existed (every ill-formed stretch must be measured the same, or
// to_valid_utf8 would write a different number of U+FFFD).
#include <array>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "text/unicode.hpp"

namespace quillon::unicode {
namespace {

// ICU's answer for the sequence at the start of `bytes`.
Decoded icu_decode(const std::string& bytes) {
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(bytes.data()), i, static_cast<std::int32_t>(bytes.size()), c);
    return {c < 0 ? -1 : c, static_cast<std::size_t>(i)};
}

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        out += {digits[v >> 4], digits[v & 0xF], ' '};
    }
    return out;
}

void expect_same(const std::string& bytes) {
    const Decoded ours = decode(bytes, 0);
    const Decoded icu = icu_decode(bytes);
    ASSERT_EQ(ours.code_point, icu.code_point) << "bytes " << hex(bytes);
    ASSERT_EQ(ours.length, icu.length) << "bytes " << hex(bytes);
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// ICU's root-locale lower-case form of `text`, as the program made it when it linked ICU.
class IcuLowerCase {
public:
    IcuLowerCase() {
        UErrorCode status = U_ZERO_ERROR;
        map_.reset(ucasemap_open("", 0, &status));
        if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    }
    std::string operator()(const std::string& text) const {
        std::string out(text.size() * 3 + 16, '\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map_.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

private:
    std::unique_ptr<UCaseMap, CaseMapCloser> map_;
};

TEST(LowerCaseAsIcu, EveryScalarValue) {
    const IcuLowerCase icu;
    std::size_t differences = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text;
        append_utf8(text, c);
        const std::string expected = icu(text);
        const std::string got = unicode::lower_case(text);
        if (got != expected && ++differences <= 20)
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": got " << hex(got) << ", ICU "
                          << hex(expected);
    }
    EXPECT_EQ(differences, 0u);
}

// Pieces of text whose kind decides a capital sigma's form when they stand
// before or after it, and pieces around those.
const std::vector<std::string> kSigmaNeighbours = {
    "",
    "A",             // a cased letter, Latin
    "\u0391",        // a cased letter, Greek
    "\U00010400",    // a cased letter outside the BMP
    "\u03A3",        // sigma itself
    "\u0130",        // a cased letter that lowers to two characters
    "1",             // neither cased nor case-ignorable
    " ",
    "\u05D0",        // a letter without case
    "'",             // case-ignorable
    ".",             // case-ignorable (MidNumLet)
    "\u0301",        // a combining mark: case-ignorable
    "\u00AD",        // soft hyphen: case-ignorable
    "\u02B0",        // a modifier letter: cased and case-ignorable
    "\U000E0001",    // a tag: case-ignorable, above the planes with letters
    "\xFF",          // a byte that never appears in UTF-8
    "\x80",          // a stray trail byte
    "\xCE",          // a lead byte without its trail
    "\xF0\x90",      // a truncated four-byte sequence
    "\xED\xA0\x80",  // a surrogate's encoding
};

TEST(LowerCaseAsIcu, SigmaInEveryKindOfContext) {
    const IcuLowerCase icu;
    for (const std::string& before : kSigmaNeighbours) {
        for (const std::string& between : {std::string(), std::string("'"), std::string("\u0301.")}) {
            for (const std::string& after : kSigmaNeighbours) {
                for (const std::string& text : {before + between + "\u03A3" + after, before + "\u03A3" + between + after,
                                                "x" + before + "\u03A3" + after + "\u03A3"}) {
                    ASSERT_EQ(hex(quillon::unicode::lower_case(text)), hex(icu(text))) << "text " << hex(text);
                }
            }
        }
    }
}

// Random strings of the pieces above: sigmas at every distance from every
// kind of neighbour, and the ASCII path mixed with the rest.
TEST(LowerCaseAsIcu, RandomTextsOfTheseNeighbours) {
    const IcuLowerCase icu;
    std::mt19937 random(18);
    std::uniform_int_distribution<std::size_t> piece(0, kSigmaNeighbours.size() - 1);
    std::bernoulli_distribution sigma(0.3);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += sigma(random) ? std::string("\u03A3") : kSigmaNeighbours[piece(random)];
        ASSERT_EQ(hex(quillon::unicode::lower_case(text)), hex(icu(text))) << "text " << hex(text);
    }
}

TEST(WhiteSpaceAsIcu, EveryScalarValue) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0) << std::hex << static_cast<std::uint32_t>(c);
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
