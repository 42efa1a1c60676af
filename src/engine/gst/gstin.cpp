/*
 * Tests the shape and check character of a GSTIN, with gstin_fault going from the length, which
 * the later indexing relies on, to the state code, the PAN, the registration number and last the
 * character gstin_check_character works out, and giving the reason of the first test that fails.
 */
#include "engine/gst/gstin.hpp"

#include <string_view>

namespace quillon::gst {
namespace {

constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool gstin_digit(char c) { return c >= '0' && c <= '9'; }
bool gstin_letter(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

char gstin_check_character(std::string_view first_fourteen) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < first_fourteen.size() && i < 14; ++i) {
        const std::size_t value = kBase36.find(first_fourteen[i]);
        if (value == std::string_view::npos) return '?';
        const unsigned product = static_cast<unsigned>(value) * (i % 2 == 0 ? 1U : 2U);
        // A product of 36 or more has two base-36 digits: Z at an odd index gives 35 * 2 = 70,
        // which adds 1 + 34 = 35.
        sum += product / 36 + product % 36;
    }
    // The outer % 36 keeps a sum that is already a multiple at index 0; a sum of 40 gives 32,
    // which is W.
    return kBase36[(36 - sum % 36) % 36];
}

std::optional<std::string_view> gstin_fault(std::string_view text) {
    if (text.size() != 15) return "not 15 characters";
    for (const char c : text) {
        if (!gstin_digit(c) && !gstin_letter(c)) return "a character other than a capital letter or a digit";
    }
    if (!gstin_digit(text[0]) || !gstin_digit(text[1])) return "no state code";
    const int state = (text[0] - '0') * 10 + (text[1] - '0');
    if (!((state >= 1 && state <= 38) || state == 97 || state == 99)) return "no such state code";
    const std::string_view pan = pan_of(text);
    for (std::size_t i = 0; i < pan.size(); ++i) {
        const bool letter = i < 5 || i == 9;
        if (letter ? !gstin_letter(pan[i]) : !gstin_digit(pan[i])) return "no PAN inside it";
    }
    if (text[12] == '0') return "registration number 0";
    if (gstin_check_character(text.substr(0, 14)) != text[14]) return "a wrong check character";
    return std::nullopt;
}

}  // namespace quillon::gst
