#pragma once
// A page of a long list, as the dashboard's list routes and the MCP list
// tools both cut it: a window of at most kMaxPageLimit records from an
// offset, so that no answer grows with the catalogue. How each front end
// reads the two numbers from its request stays its own (the dashboard
// refuses a limit out of range, MCP cuts it); the window they make of them
// is this one.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quillon {

// The limit of a request that names none, and the largest one taken.
inline constexpr std::size_t kDefaultPageLimit = 100;
inline constexpr std::size_t kMaxPageLimit = 1000;

// The positions [first, last) of a list of `total` records.
struct PageWindow {
    std::size_t first = 0;
    std::size_t last = 0;

    friend bool operator==(const PageWindow&, const PageWindow&) = default;
};

// The window [offset, offset + limit) of a list of `total`, clipped to it:
// an offset past the end, however far, gives the empty window at the end.
// No sum can overflow, whatever the two numbers.
[[nodiscard]] constexpr PageWindow page_window(std::uint64_t offset, std::uint64_t limit, std::size_t total) {
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(offset, total));
    return {first, first + static_cast<std::size_t>(std::min<std::uint64_t>(limit, total - first))};
}

}  // namespace quillon
