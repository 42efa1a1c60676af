#pragma once
// The ASCII classes and case that readers of written values need, without
// the locale that <cctype> consults on every call.
#include <cstddef>
#include <string_view>

namespace quillon::ascii {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_letter(char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }

// Whether `text` is `word`, written in lowercase, in any case.
constexpr bool is_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

// The first byte at or after p that is not white space, or end.
constexpr const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// The text without the white space around it.
constexpr std::string_view trim_space(std::string_view text) {
    const char* p = skip_space(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    while (end != p && is_space(end[-1])) --end;
    return {p, static_cast<std::size_t>(end - p)};
}

}  // namespace quillon::ascii
