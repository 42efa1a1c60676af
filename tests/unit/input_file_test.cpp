// Reading a file through the platform layer at any offset, as the quick
// load's parts do, and its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/scratch.hpp"

namespace quillon::platform {
namespace {

// Expected contents are kept in memory, so what read_at returns can be compared byte for byte.
TEST(InputFile, ReadsAtAnyOffsetAndGivesItsSize) {
    const std::filesystem::path path = testing_support::scratch_path("quillon-input-file-test.bin");
    std::string bytes;
    // The letters repeat every 26 bytes, so a read that starts one byte off gives different text.
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('a' + i % 26);
    // The temporary stream closes at the end of this statement, which flushes the bytes before the
    // file is opened for reading.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    {
        auto file = InputFile::open(path.string());
        ASSERT_TRUE(file.has_value()) << file.error().message;
        const auto size = file->size();
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, bytes.size());
        struct Case {
            std::uint64_t offset;
            std::size_t want;
            std::size_t got;  // fewer only at the end of the file
        };
        // 99990 plus 64 runs past the 100000 bytes, so 10 come back; a start at or beyond the end
        // gives zero bytes and no error.
        for (const Case c : {Case{0, 10, 10}, Case{12345, 70000, 70000}, Case{99990, 64, 10}, Case{100000, 8, 0},
                             Case{250000, 8, 0}, Case{5, 0, 0}}) {
            std::vector<char> into(c.want);
            const auto got = file->read_at(c.offset, into);
            ASSERT_TRUE(got.has_value()) << c.offset;
            ASSERT_EQ(*got, c.got) << c.offset;
            // substr throws when its start lies past the end, so 250000 is clamped to 100000,
            // where it returns an empty string.
            EXPECT_EQ(std::string(into.data(), *got), bytes.substr(static_cast<std::size_t>(std::min<std::uint64_t>(c.offset, bytes.size())), c.got))
                << c.offset;
        }
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace quillon::platform
