#include "engine/core/position_table.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Items are added as they come and found again at their positions, through
// every growth of the table, whatever their hashes: with all hashes equal
// only the items themselves tell them apart.
TEST(PositionTable, FindsEachItemAtItsPositionThroughGrowth) {
    struct Case {
        const char* name;
        std::size_t items;
        std::function<std::size_t(std::string_view)> hash;
    };
    const Case cases[] = {
        {"the library's hash", 100000, [](std::string_view text) { return std::hash<std::string_view>{}(text); }},
        {"one hash for all", 300, [](std::string_view) { return std::size_t{42}; }},
        {"equal top halves", 3000, [](std::string_view text) { return std::hash<std::string_view>{}(text) & 0xFFFFu; }},
    };
    for (const Case& c : cases) {
        PositionTable table;
        std::vector<std::string> items;
        const auto find_or_add = [&](const std::string& item) {
            return table.find_or_add(c.hash(item), items.size(),
                                     [&](std::size_t position) { return items[position] == item; });
        };
        for (std::size_t i = 0; i < c.items; ++i) {
            const std::string item = "id-" + std::to_string(i);
            ASSERT_FALSE(find_or_add(item).has_value()) << c.name << ": " << item;
            items.push_back(item);
        }
        for (std::size_t i = 0; i < c.items; ++i) {
            const auto found = find_or_add(items[i]);
            ASSERT_TRUE(found.has_value()) << c.name << ": " << items[i];
            EXPECT_EQ(*found, i) << c.name;
        }
        EXPECT_FALSE(find_or_add("absent").has_value()) << c.name;
    }
}

}  // namespace
}  // namespace quillon
