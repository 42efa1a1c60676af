#include "engine/catalogue/record_buffer.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Records are lines; the last may lack its line break. Every call is counted,
// since each one reads the held bytes from their start.
struct Lines {
    std::vector<std::pair<std::string, std::uint64_t>> records;
    std::size_t calls = 0;
    std::size_t bytes_looked_at = 0;
    std::size_t stop_after = static_cast<std::size_t>(-1);

    RecordBuffer::Step operator()(std::string_view& bytes, bool at_end, std::uint64_t line) {
        ++calls;
        const std::size_t end = bytes.find('\n');
        bytes_looked_at += end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos && !at_end) return RecordBuffer::Step::more;
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        records.emplace_back(std::string(bytes.substr(0, length)), line);
        bytes.remove_prefix(length);
        return records.size() >= stop_after ? RecordBuffer::Step::stop : RecordBuffer::Step::next;
    }
};

Lines read_in_pieces(std::string_view file, std::size_t piece, std::size_t stop_after = static_cast<std::size_t>(-1)) {
    Lines lines;
    lines.stop_after = stop_after;
    RecordBuffer buffer;
    for (std::size_t at = 0; at < file.size(); at += piece) {
        if (!buffer.feed(file.substr(at, piece), lines)) break;
    }
    buffer.finish(lines);
    return lines;
}

TEST(RecordBuffer, EveryCutGivesTheRecordsAndLinesOfTheWholeFile) {
    const std::string file = "a\n\nbb\nccc\n" + std::string(300, 'd') + "\ne\nlast without a break";
    const Lines whole = read_in_pieces(file, file.size());
    ASSERT_EQ(whole.records.size(), 7u);
    EXPECT_EQ(whole.records[2], (std::pair<std::string, std::uint64_t>{"bb\n", 3}));
    EXPECT_EQ(whole.records.back(), (std::pair<std::string, std::uint64_t>{"last without a break", 7}));
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 299u, 301u}) {
        EXPECT_EQ(read_in_pieces(file, piece).records, whole.records) << "pieces of " << piece;
    }
}

// Its worst input: one long record fed a byte at a time. Were it tried again
// at every piece, a record of n bytes would cost n calls over n/2 bytes each;
// tried again only when the held bytes double, the bytes looked at stay
// within a few times the record's.
TEST(RecordBuffer, ALongRecordFedAByteAtATimeIsReadInLinearWork) {
    constexpr std::size_t kBytes = 1 << 20;
    const std::string file = std::string(kBytes, 'x') + "\nnext\n";
    const Lines lines = read_in_pieces(file, 1);
    ASSERT_EQ(lines.records.size(), 2u);
    EXPECT_EQ(lines.records[0].first.size(), kBytes + 1);
    EXPECT_EQ(lines.records[1], (std::pair<std::string, std::uint64_t>{"next\n", 2}));
    EXPECT_LE(lines.bytes_looked_at, 4 * file.size());
    EXPECT_LE(lines.calls, 64u);
}

TEST(RecordBuffer, AStopEndsTheReadingOfEveryLaterPiece) {
    for (const std::size_t piece : {1u, 4u, 100u}) {
        const Lines lines = read_in_pieces("one\ntwo\nthree\nfour\n", piece, 2);
        ASSERT_EQ(lines.records.size(), 2u) << "pieces of " << piece;
        EXPECT_EQ(lines.records[1].first, "two\n");
    }
}

}  // namespace
}  // namespace quillon
