// The dashboard page text: UTF-8, and self-contained. What its buttons do is
// checked in a real browser (tests/browser).
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "hud_page.hpp"

namespace quillon::hud {
namespace {

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return 0;  // not UTF-8
        ++count;
    }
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
