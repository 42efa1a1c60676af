// The dashboard page text: UTF-8, and self-contained. What its buttons do is
// checked in a real browser (tests/browser).
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "hud_page.hpp"
#include "utf8.hpp"

namespace quillon::hud {
namespace {

// Every byte but a continuation byte (10xxxxxx) starts a character; 0 when
// the text is not UTF-8 at all.
std::size_t count_code_points(std::string_view text) {
    if (!is_valid_utf8(text)) return 0;
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(HudPage, IsUtf8WithMultiByteCharacters) {
    const std::size_t characters = count_code_points(kHudPage);
    ASSERT_GT(characters, 0u) << "the page is not valid UTF-8";
    // Content-Length must count bytes; the page is where the two differ.
    EXPECT_GT(kHudPage.size(), characters);
}

TEST(HudPage, LoadsNothingFromElsewhere) {
    for (std::string_view reference : {"http:", "https:", "//", "src=", "href=", "<link", "@import", "url("}) {
        // "//" would also catch a protocol-relative URL; the script has no comments.
        if (reference == "//") {
            EXPECT_EQ(kHudPage.find("\"//"), std::string_view::npos);
            EXPECT_EQ(kHudPage.find("'//"), std::string_view::npos);
            continue;
        }
        EXPECT_EQ(kHudPage.find(reference), std::string_view::npos) << reference;
    }
}

}  // namespace
}  // namespace quillon::hud
