#include "text/hex.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// The table behind hex_digit_value, against the digits written out: every
// byte, so that no byte outside them (a sign-extended one above 0x7F, the
// neighbours of '0'-'9', 'a'-'f' and 'A'-'F') reads as a digit.
TEST(Hex, EveryByteHasTheValueOfItsDigitOrNone) {
    constexpr std::string_view lower = "0123456789abcdef";
    constexpr std::string_view upper = "0123456789ABCDEF";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const auto in_lower = lower.find(c);
        const auto in_upper = upper.find(c);
        const int expected = in_lower != std::string_view::npos   ? static_cast<int>(in_lower)
                             : in_upper != std::string_view::npos ? static_cast<int>(in_upper)
                                                                  : -1;
        EXPECT_EQ(hex_digit_value(c), expected) << "byte " << byte;
    }
    static_assert(hex_digit_value('f') == 15 && hex_digit_value('G') == -1);
}

}  // namespace
}  // namespace quillon
