// Blocks meant for large pages: their sizes, and that asking for large pages
// keeps what a block already holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace quillon::platform {
namespace {

TEST(LargePages, BlockSizesLieInWholeLargePages) {
    constexpr std::size_t kLarge = std::size_t{2} << 20;
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, kLarge - 1, kLarge, std::size_t{4} << 20,
                                    (std::size_t{4} << 20) - 2048, (std::size_t{4} << 20) - 2047,
                                    std::size_t{150'000'001}}) {
        const std::size_t block = large_page_block_bytes(bytes);
        EXPECT_GE(block, bytes) << bytes;
#if defined(__linux__) && defined(__GLIBC__)
        // Half a small page short of whole large pages, and no larger than
        // needed for that.
        EXPECT_EQ((block + 2048) % kLarge, 0U) << bytes;
        EXPECT_GE(block, (std::size_t{4} << 20) - 2048) << bytes;
        EXPECT_LT(block - bytes, std::max<std::size_t>(kLarge, (std::size_t{4} << 20) - bytes)) << bytes;
#else
        EXPECT_EQ(block, bytes);
#endif
    }
}

TEST(LargePages, AskingForThemKeepsWhatTheBlockHolds) {
    map_large_blocks_alone();
    const std::size_t size = large_page_block_bytes(std::size_t{6} << 20);
    const std::unique_ptr<unsigned char, decltype(&std::free)> block(static_cast<unsigned char*>(std::malloc(size)),
                                                                      &std::free);
    ASSERT_NE(block, nullptr);
    // Written in part before, as a vector's first rows are: the system may
    // move those pages into a large one.
    for (std::size_t i = 0; i < size / 3; ++i) block.get()[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    prefer_large_pages(block.get(), size);
    for (std::size_t i = size / 3; i < size; ++i) block.get()[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i) wrong += block.get()[i] != static_cast<unsigned char>(i * 7 + i / 4096);
    EXPECT_EQ(wrong, 0U);
}

}  // namespace
}  // namespace quillon::platform
