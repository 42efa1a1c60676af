#include "engine/core/text.hpp"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(Text, KeepsEveryByteOfWhatItIsMadeFrom) {
    const std::vector<std::string> cases = {"", "a", "GeM", std::string("n\0ul", 4), "\xff\xfe", "सौर ऊर्जा",
                                            std::string(64 * 1024, 'x'), std::string(70000, '\0')};
    for (const std::string& bytes : cases) {
        const Text text(bytes);
        EXPECT_EQ(text.size(), bytes.size());
        EXPECT_EQ(text.empty(), bytes.empty());
        EXPECT_EQ(text.view(), bytes);
        EXPECT_EQ(std::string(text.begin(), text.end()), bytes);
        std::ostringstream printed;
        printed << text;
        EXPECT_EQ(printed.str(), bytes);
    }
    EXPECT_STREQ(Text().data(), "");  // an empty text still points at a string
}

// Copies own their bytes; moves hand them over and leave an empty text; an
// assignment to itself changes nothing. ASan sees any block freed twice or read
// after its free.
TEST(Text, CopiesAndMovesOwnTheirBytes) {
    Text original("Rooftop Solar");
    Text copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_NE(copy.data(), original.data());

    Text moved = std::move(copy);
    EXPECT_EQ(moved, "Rooftop Solar");
    EXPECT_TRUE(copy.empty());  // a moved-from text is empty

    Text assigned("old");
    assigned = original;
    EXPECT_EQ(assigned, original);
    assigned = std::move(moved);
    EXPECT_EQ(assigned, "Rooftop Solar");

    Text& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned, "Rooftop Solar");
    assigned = std::move(same);
    EXPECT_EQ(assigned, "Rooftop Solar");

    assigned = "";
    EXPECT_TRUE(assigned.empty());
    assigned = std::string("from a string");
    EXPECT_EQ(assigned, std::string("from a string"));
}

TEST(Text, ComparesAsItsBytes) {
    EXPECT_EQ(Text("a"), Text("a"));
    EXPECT_NE(Text("a"), Text("A"));
    EXPECT_LT(Text("a"), Text("b"));
    EXPECT_LT(Text(""), Text("a"));
    EXPECT_EQ(Text(std::string("a\0b", 3)), std::string_view("a\0b", 3));
    EXPECT_NE(Text(std::string("a\0b", 3)), "a");
    EXPECT_EQ(Text("abc").substr(1), "bc");
}

}  // namespace
}  // namespace quillon
