#include "main/console.hpp"
#include "text/visible.hpp"

#include <gtest/gtest.h>

namespace quillon::console {
namespace {

TEST(Console, ColourDecisionTable) {
    struct Case {
        const char* force;
        const char* no_color;
        const char* clicolor;
        bool terminal;
        bool colour;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false, false},  // a pipe with no variables
        {nullptr, nullptr, nullptr, true, true},
        {"1", nullptr, nullptr, false, true},
        {"1", "", nullptr, false, true},         // force beats NO_COLOR
        {"0", nullptr, nullptr, false, false},   // "0" does not force
        {"0", nullptr, nullptr, true, true},
        {"", nullptr, nullptr, false, true},     // set, and not "0"
        {nullptr, "", nullptr, true, false},     // NO_COLOR set to the empty value still counts
        {nullptr, "1", nullptr, true, false},
        {nullptr, nullptr, "0", true, false},
        {nullptr, nullptr, "1", true, true},
        {nullptr, nullptr, "1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_colour(c.force, c.no_color, c.clicolor, c.terminal), c.colour)
            << "CLICOLOR_FORCE=" << (c.force ? c.force : "(unset)") << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
            << " CLICOLOR=" << (c.clicolor ? c.clicolor : "(unset)") << " terminal=" << c.terminal;
    }
}

TEST(Console, PaintRendersBoldAndPlainCodes) {
    EXPECT_EQ(paint("x", kBoldCyan, true), "\x1b[1;36mx\x1b[0m");
    EXPECT_EQ(paint("x", kCyan, true), "\x1b[36mx\x1b[0m");
    EXPECT_EQ(paint("x", kBoldBlack, true), "\x1b[1;30mx\x1b[0m");
    EXPECT_EQ(paint("  x  ", kBoldWhite, true), "\x1b[1;37m  x  \x1b[0m");
    EXPECT_EQ(paint("x", kBoldGreen, false), "x");
}

}  // namespace
}  // namespace quillon::console

namespace quillon::console {
namespace {

TEST(Console, VisibleShowsControlCharactersAsEscapes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text, \\ and \u20B9 \xe0\xa4\xb8 \xce\xa3", "plain text, \\ and \u20B9 \xe0\xa4\xb8 \xce\xa3"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        {"csi \xc2\x9b next \xc2\x85 nbsp \xc2\xa0", "csi \\u009b next \\u0085 nbsp \xc2\xa0"},
        {"bad \xff \xe0\xa4", "bad \\xff \\xe0\\xa4"},
        // The id that reads as "H08GEM/2026/B/1" where the override is obeyed.
        {"H08\u202e1/B/6202/MEG", "H08\\u202e1/B/6202/MEG"},
        {"\u202a\u202b\u202c\u202d|\u2066\u2067\u2068\u2069",
         "\\u202a\\u202b\\u202c\\u202d|\\u2066\\u2067\\u2068\\u2069"},
        // The code points on either side of the two ranges, and a mark (RLM),
        // which reorders no more than a right-to-left letter does, are text.
        {"\u2029\u202f\u2065\u206a\u200f", "\u2029\u202f\u2065\u206a\u200f"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(c.text), c.shown) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace quillon::console
