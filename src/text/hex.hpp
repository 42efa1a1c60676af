#pragma once
// Hexadecimal digits, as URLs, JSON escapes and digests write them.
#include <array>

namespace quillon {

namespace hex_detail {
// A load in place of a chain of range tests: an audit log's check reads
// three digests of 64 digits from every line.
inline constexpr std::array<signed char, 256> kDigitValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        values['a' + c] = static_cast<signed char>(10 + c);
        values['A' + c] = static_cast<signed char>(10 + c);
    }
    return values;
}();
}  // namespace hex_detail

// The value of one hex digit, either case, or -1 for any other byte.
[[nodiscard]] constexpr int hex_digit_value(char c) {
    return hex_detail::kDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace quillon
