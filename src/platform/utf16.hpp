#pragma once
// UTF-16 from the Windows console to UTF-8, kept apart from the system calls
// so that its rules are tested on plain strings.
#include <optional>
#include <string>
#include <string_view>

namespace quillon::platform {

// Converts UTF-16 that arrives in pieces. A high surrogate at the end of one
// piece waits for the next, so a pair split across two console reads is still
// one character.
class Utf16Decoder {
public:
    // Appends the UTF-8 form of `units` to `out`; false when they hold an
    // unpaired surrogate (a low one alone, or a high one not followed by a low one).
    [[nodiscard]] bool feed(std::u16string_view units, std::string& out);
    // True when the input ended with a high surrogate still waiting.
    [[nodiscard]] bool unfinished() const { return high_ != 0; }

private:
    char16_t high_ = 0;
};

// A command-line word as bytes: its UTF-8 form, except that an unpaired
// surrogate, which the UTF-16 command line may hold, becomes the three bytes
// of its generalized form (as in WTF-8). Those are not UTF-8, so the command
// line refuses them where it reads text, as it refuses ill-formed bytes on
// POSIX, and a path keeps every unit to be turned back into UTF-16.
[[nodiscard]] std::string command_line_word(std::u16string_view units);

// The error text when console input is not UTF-16.
inline constexpr std::string_view kUnpairedSurrogate =
    "Windows stdin in console mode does not support non-UTF-16 input; encountered unpaired surrogate";

// The program's bare name from its path: after the last "\" or "/", without a
// final ".exe" in any letter case.
[[nodiscard]] std::string bare_program_name(std::string_view path);

}  // namespace quillon::platform
