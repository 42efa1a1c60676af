// The window that the dashboard's list routes and the MCP list tools cut
// from a list: one rule for both, so one table.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/paging.hpp"

namespace quillon {
namespace {

// In each row the window is half-open and keeps start <= end <= total, so a caller can slice with
// it unchecked. The start is the smaller of offset and total, which makes 251 of 250 the empty
// {250, 250}.
TEST(PageWindow, ClipsToTheListAndAnOffsetPastItsEndIsTheEmptyEnd) {
    constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t limit;
        std::size_t total;
        PageWindow window;
    };
    // In the row with offset 3 and limit kFar, 3 + (2^64 - 1) would wrap to 2, ahead of the start.
    // Its {3, 5} therefore holds only while the end is found without letting that sum wrap.
    const Case cases[] = {
        {"an empty list", 0, 100, 0, {0, 0}},
        {"the first page", 0, 100, 250, {0, 100}},
        {"a page inside", 100, 100, 250, {100, 200}},
        {"the last page, cut short", 200, 100, 250, {200, 250}},
        {"a page ending at the end", 150, 100, 250, {150, 250}},
        {"the offset at the end", 250, 100, 250, {250, 250}},
        {"the offset one past the end", 251, 100, 250, {250, 250}},
        {"the offset beyond 64 bits, read as the largest", kFar, 100, 250, {250, 250}},
        {"a limit of one", 7, 1, 250, {7, 8}},
        {"the largest limit", 0, kMaxPageLimit, 5000, {0, 1000}},
        {"a limit and offset whose sum passes 64 bits", kFar - 1, kFar, 250, {250, 250}},
        {"a limit past the list from inside it", 3, kFar, 5, {3, 5}},
        {"a limit of none", 3, 0, 5, {3, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_window(c.offset, c.limit, c.total), c.window) << c.name;
    }
}

}  // namespace
}  // namespace quillon
