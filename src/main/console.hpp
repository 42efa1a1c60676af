#pragma once
// The console: colour decision, colour rendering and whole-line writes to the
// standard streams, which it reaches through the platform layer.
#include <string>
#include <string_view>

namespace quillon::console {

enum class Colour : int { black = 30, green = 32, yellow = 33, cyan = 36, white = 37 };

struct Style {
    Colour colour;
    bool bold;
};

inline constexpr Style kBoldCyan{Colour::cyan, true};
inline constexpr Style kBoldYellow{Colour::yellow, true};
inline constexpr Style kBoldWhite{Colour::white, true};
inline constexpr Style kBoldGreen{Colour::green, true};
inline constexpr Style kBoldBlack{Colour::black, true};
inline constexpr Style kCyan{Colour::cyan, false};

// CLICOLOR_FORCE other than "0" turns colour on; else NO_COLOR (any value)
// turns it off; else colour is on for a terminal unless CLICOLOR is "0".
// A null pointer means the variable is unset.
[[nodiscard]] bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                                 bool stdout_is_terminal);

// Decided once per process, at the first call, from the environment.
[[nodiscard]] bool colour_enabled();

// ESC "[" codes "m" text ESC "[0m" when colour is on, else the bare text.
[[nodiscard]] std::string paint(std::string_view text, Style style, bool enabled);
[[nodiscard]] inline std::string paint(std::string_view text, Style style) {
    return paint(text, style, colour_enabled());
}

// One whole line (a LF is added) on standard output in one write. Once the
// reader has gone, later lines are dropped quietly.
void out_line(std::string_view line);
// Text on standard output, as it is, in one write.
void out_text(std::string_view text);
// Text on standard error, as it is.
void err_text(std::string_view text);

}  // namespace quillon::console
