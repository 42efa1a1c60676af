#include "text/written_amount.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "text/ascii.hpp"

namespace quillon {
namespace {

// Longer numbers are refused rather than cut: no amount needs one, and the
// value is computed from a copy on the stack.
constexpr std::size_t kMaxNumberText = 500;

using ascii::is_digit;
using ascii::is_word;

// Whether the text at `p` begins with `word` (in lowercase) in any case.
bool starts_with_word(const char* p, const char* end, std::string_view word) {
    return static_cast<std::size_t>(end - p) >= word.size() && is_word(std::string_view(p, word.size()), word);
}

// The power of ten a multiplier word stands for, or -1 for none.
int multiplier_exponent(std::string_view word) {
    for (const std::string_view lakh : {"l", "lac", "lacs", "lakh", "lakhs"}) {
        if (is_word(word, lakh)) return 5;
    }
    for (const std::string_view crore : {"cr", "crore", "crores"}) {
        if (is_word(word, crore)) return 7;
    }
    return -1;
}

// The digits of a number copied without their commas, with the point and
// any exponent, so that from_chars rounds the decimal value once.
struct NumberText {
    char digits[kMaxNumberText + 16];
    std::size_t size = 0;
    bool grouped = false;
    long exponent = 0;
};

// Reads the number at `p` into `number`; the end of what it read, or
// nullptr when the text there is no number or breaks the grouping rules.
const char* read_number(const char* p, const char* end, NumberText& number) {
    const char* const start = p;
    const auto digit_run = [&] {
        const char* first = p;
        while (p != end && is_digit(*p)) {
            if (number.size < kMaxNumberText) number.digits[number.size] = *p;
            ++number.size;
            ++p;
        }
        return p - first;
    };
    const auto first_group = digit_run();
    if (first_group == 0) return nullptr;
    // Enough of each later group's size to tell both ways of grouping: all
    // of size 3 (Western), or all but the last of size 2 and the last of 3
    // (Indian).
    bool all_three = true;
    bool inner_two = true;
    std::ptrdiff_t last_group = 0;
    while (p != end && *p == ',') {
        ++p;
        if (number.grouped) inner_two = inner_two && last_group == 2;
        number.grouped = true;
        last_group = digit_run();
        all_three = all_three && last_group == 3;
    }
    if (number.grouped) {
        const bool western = first_group <= 3 && all_three;
        const bool indian = first_group <= 2 && inner_two && last_group == 3;
        if (!western && !indian) return nullptr;
    }
    if (p != end && *p == '.') {
        ++p;
        if (number.size < kMaxNumberText) number.digits[number.size] = '.';
        ++number.size;
        if (digit_run() == 0) return nullptr;
    }
    if (!number.grouped && p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        if (p == end || !is_digit(*p)) return nullptr;
        // Held short of overflow; any exponent this far out gives infinity
        // or zero alike.
        for (; p != end && is_digit(*p); ++p) {
            if (number.exponent < 100000) number.exponent = number.exponent * 10 + (*p - '0');
        }
        if (negative) number.exponent = -number.exponent;
    }
    if (static_cast<std::size_t>(p - start) > kMaxNumberText) return nullptr;
    return p;
}

}  // namespace

WrittenAmount read_written_amount(std::string_view text) {
    constexpr WrittenAmount not_amount{WrittenAmount::Kind::not_amount, 0.0};
    text = ascii::trim_space(text);
    if (text.empty() || is_word(text, "na") || is_word(text, "n/a") || text == "-" ||
        is_word(text, "not applicable")) {
        return {WrittenAmount::Kind::unknown, 0.0};
    }
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (const std::string_view prefix : {"\xe2\x82\xb9", "rs.", "rs", "inr"}) {
        if (starts_with_word(p, end, prefix)) {
            p = ascii::skip_space(p + prefix.size(), end);
            break;
        }
    }
    NumberText number;
    p = read_number(p, end, number);
    if (p == nullptr) return not_amount;

    const char* word = ascii::skip_space(p, end);
    const char* word_end = word;
    while (word_end != end && ascii::is_letter(*word_end)) ++word_end;
    if (word_end != word) {
        const int shift = multiplier_exponent(std::string_view(word, static_cast<std::size_t>(word_end - word)));
        if (shift < 0) return not_amount;
        number.exponent += shift;
        p = word_end;
    }
    p = ascii::skip_space(p, end);
    if (end - p == 2 && p[0] == '/' && p[1] == '-') p = end;
    if (p != end) return not_amount;

    char* out = number.digits + number.size;
    *out++ = 'e';
    out = std::to_chars(out, number.digits + sizeof number.digits, number.exponent).ptr;
    double value = 0.0;
    const auto [stop, ec] = std::from_chars(number.digits, out, value);
    if (ec != std::errc{} || stop != out || !std::isfinite(value)) return not_amount;
    return {WrittenAmount::Kind::amount, value};
}

}  // namespace quillon
