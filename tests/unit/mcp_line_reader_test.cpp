/*
 * Feeds LineReader scripted bytes and failures and checks which lines it hands out, which it drops
 * as too long, and what ends the stream. scripted() turns a list of steps into the reader's
 * source, and drain() calls next() until the end or an error and flattens what came back into a
 * Drained that a test can compare with plain strings. Several tests repeat their table with chunk
 * sizes 1, 3 and 65536, so that line endings and UTF-8 sequences fall both across reads and inside
 * one. The expected lines stay the same for each chunk size, since framing must not depend on how
 * the bytes arrive.
 */
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/line_reader.hpp"
#include "text/utf8.hpp"

namespace quillon::mcp {
namespace {

// A scripted source: each step hands out bytes (at most what fits, the rest
// stays for the next call) or fails once with an Error. After the script, end.
using Step = std::variant<std::string, Error>;

// The queue sits behind a shared_ptr, so copies of the returned callable go on from one common
// position in the script. An empty string step would return 0, just as the end of the script does,
// so a script must not use one as a pause.
LineReader::Source scripted(std::vector<Step> steps) {
    auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
    return [queue](std::span<char> into) -> std::expected<std::size_t, Error> {
        if (queue->empty()) return 0;
        if (const Error* error = std::get_if<Error>(&queue->front())) {
            // The error is copied out first because `error` points into the front element, which
            // pop_front() destroys.
            Error failure = *error;
            queue->pop_front();
            return std::unexpected(std::move(failure));
        }
        std::string& bytes = std::get<std::string>(queue->front());
        const std::size_t taken = std::min(into.size(), bytes.size());
        bytes.copy(into.data(), taken);
        // What did not fit stays at the front: a step "ccc" read into one byte of room gives "c"
        // and keeps "cc". The step goes only once it is used up, so a read never joins bytes of
        // two steps.
        bytes.erase(0, taken);
        if (bytes.empty()) queue->pop_front();
        return taken;
    };
}

// How a dropped line shows among the lines handed out.
constexpr std::string_view kDropped = "<dropped>";

// Lines handed out before a failure are kept beside the error, so a test can check both. An unset
// error means that the stream ended normally.
struct Drained {
    std::vector<std::string> lines;
    std::optional<std::string> error;  // the error that ended the stream, if any
};

// Tells the three outcomes of next() apart: an error, an empty optional for the end, or an item.
// An item that holds no string_view is a dropped line and is recorded as kDropped, so no test
// input may contain that text as a real line. Each view is copied into a std::string, so the
// result does not depend on the reader's buffer.
Drained drain(LineReader& reader) {
    Drained out;
    // Bounds the calls, so a reader that keeps handing out items fails the test instead of hanging
    // it.
    for (int guard = 0; guard < 1000; ++guard) {
        auto next = reader.next();
        if (!next) {
            out.error = next.error().message;
            return out;
        }
        if (!*next) return out;
        const auto* text = std::get_if<std::string_view>(&**next);
        out.lines.emplace_back(text != nullptr ? *text : kDropped);
    }
    ADD_FAILURE() << "reader never ended";
    return out;
}

// The server holds answers back only while line_ready() says the next line
// needs no read: a wrong "ready" would hold an answer while the reader waits.
TEST(McpLineReader, ReadyMeansTheNextLineNeedsNoRead) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
        // Shared, so the test sees the count even though the reader holds its own copy of the
        // lambda.
        auto reads = std::make_shared<int>(0);
        // With the limit of 4 below, the eight bytes "eeeeeeee" are over it, so readiness is
        // checked ahead of a dropped line too, and ahead of the last "d", which has no LF.
        auto source = scripted({std::string("a\nbb\r\n"), std::string("ccc"), std::string("\neeeeeeee\nd")});
        LineReader reader(
            [reads, source](std::span<char> into) {
                ++*reads;
                return source(into);
            },
            chunk, 4);
        for (int guard = 0; guard < 100; ++guard) {
            const bool ready = reader.line_ready();
            // Sampled between line_ready() and next(), so the difference is the reads made by
            // next() alone. The check goes one way: after "not ready" a read is allowed but not
            // required.
            const int before = *reads;
            auto next = reader.next();
            ASSERT_TRUE(next.has_value()) << "chunk " << chunk;
            if (ready) {
                EXPECT_EQ(*reads, before) << "chunk " << chunk << ", line " << guard;
            }
            if (!*next) break;
        }
    }
}

TEST(McpLineReader, FramesLinesWhateverTheChunking) {
    struct Case {
        const char* name;
        std::vector<Step> input;
        std::vector<std::string> lines;
    };
    // One CR belongs to the ending only when LF follows at once: "a\r\r\n" gives "a\r", and "a\r"
    // at the end of input keeps its CR. A reader that has seen CR as the last byte of a read
    // therefore can't decide yet.
    const std::vector<Case> cases = {
        {"LF ends a line", {std::string("a\nb\n")}, {"a", "b"}},
        {"one CR before LF is dropped", {std::string("a\r\nb\r\n")}, {"a", "b"}},
        {"only one CR is dropped", {std::string("a\r\r\n")}, {"a\r"}},
        {"a CR inside a line stays", {std::string("a\rb\n")}, {"a\rb"}},
        {"last line without LF counts", {std::string("a\nb")}, {"a", "b"}},
        {"a CR without LF at the end stays", {std::string("a\r")}, {"a\r"}},
        {"empty lines are lines", {std::string("\n\r\n\n")}, {"", "", ""}},
        {"no input, no line", {}, {}},
        {"CR and LF in separate reads", {std::string("a\r"), std::string("\nb\n")}, {"a", "b"}},
        {"a line spread over reads", {std::string("ab"), std::string("c"), std::string("d\ne")}, {"abcd", "e"}},
    };
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
        for (const Case& c : cases) {
            LineReader reader(scripted(c.input), chunk);
            const Drained got = drain(reader);
            EXPECT_EQ(got.lines, c.lines) << c.name << ", chunk " << chunk;
            EXPECT_EQ(got.error, std::nullopt) << c.name << ", chunk " << chunk;
        }
    }
}

// "b" has arrived when the read fails, but without its LF it is not handed out as a last line, as
// it would be at a normal end. The "c\n" scripted after the failure must not show either.
TEST(McpLineReader, ReadErrorEndsTheStreamWithTheSourcesMessage) {
    LineReader reader(scripted({std::string("a\nb"), Error::io("Input/output error"), std::string("c\n")}), 4);
    const Drained got = drain(reader);
    EXPECT_EQ(got.lines, std::vector<std::string>{"a"});
    EXPECT_EQ(got.error, "Input/output error");
}

TEST(McpLineReader, InvalidUtf8EndsTheStreamAfterEarlierLines) {
    struct Case {
        const char* name;
        std::string bad_line;
    };
    // The sequences break different rules: "\xed\xa0\x80" would decode to U+D800 and
    // "\xf4\x90\x80\x80" to U+110000, one past the last code point, while the overlong ones spell
    // a character in more bytes than it needs.
    const std::vector<Case> cases = {
        {"stray continuation byte", "\x80"},
        {"byte FF", "{\"id\":\xff}"},
        {"overlong NUL", "\xc0\x80"},
        {"overlong slash", "\xe0\x80\xaf"},
        {"UTF-16 surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"truncated at end of input", "\xe2\x82"},
        {"truncated before LF", "\xe2\x82\n"},
        {"invalid byte in a blank line", " \xa0 "},
    };
    for (const Case& c : cases) {
        LineReader reader(scripted({std::string("first\r\n") + c.bad_line + "\nnever\n"}), 2);
        const Drained got = drain(reader);
        EXPECT_EQ(got.lines, std::vector<std::string>{"first"}) << c.name;
        EXPECT_EQ(got.error, std::string(kInvalidUtf8)) << c.name;
    }
}

// A limit small enough that every split of an over-long line is tried.
constexpr std::size_t kSmallLimit = 4;
// Nine bytes, more than twice the limit, so a line stays too long wherever a read cuts it.
const std::string kLong = "xxxxxxxxx";  // past kSmallLimit
constexpr std::size_t kChunkSizes[] = {1, 3, 65536};

TEST(McpLineReader, DropsLinesOverTheLimitAndKeepsTheNext) {
    struct Case {
        const char* name;
        std::vector<Step> input;
        std::vector<std::string> lines;
    };
    const std::string dropped(kDropped);
    // The limit counts bytes without the line ending. "abcd\r\n" is kept at exactly 4, but
    // "abcd\r" at the end of input has 5, since that CR ends no line. Three euro signs are 3
    // characters but 9 bytes, so they are dropped.
    const std::vector<Case> cases = {
        {"exactly the limit is kept", {std::string("abcd\nx\n")}, {"abcd", "x"}},
        {"one byte over is dropped", {std::string("abcde\nx\n")}, {dropped, "x"}},
        {"the ending does not count, CR LF as LF", {std::string("abcd\r\nx\n")}, {"abcd", "x"}},
        {"one byte over, ended by CR LF", {std::string("abcde\r\nx\n")}, {dropped, "x"}},
        {"a CR that ends no line counts", {std::string("x\nabcd\r")}, {"x", dropped}},
        {"CR and LF in separate reads", {std::string("abcd\r"), std::string("\nx\n")}, {"abcd", "x"}},
        {"a last line without LF", {std::string("x\n") + kLong}, {"x", dropped}},
        {"spread over reads", {std::string("abc"), std::string("defgh"), std::string("ij\nx\n")}, {dropped, "x"}},
        {"two in a row", {kLong + "\n" + kLong + "\r\nx"}, {dropped, dropped, "x"}},
        {"blank lines around", {"\n" + kLong + "\n\n"}, {"", dropped, ""}},
        {"multi-byte characters", {std::string("\u20ac\u20ac\u20ac\nx\n")}, {dropped, "x"}},
    };
    for (const std::size_t chunk : kChunkSizes) {
        for (const Case& c : cases) {
            LineReader reader(scripted(c.input), chunk, kSmallLimit);
            const Drained got = drain(reader);
            EXPECT_EQ(got.lines, c.lines) << c.name << ", chunk " << chunk;
            EXPECT_EQ(got.error, std::nullopt) << c.name << ", chunk " << chunk;
        }
    }
}

// The failure comes while an over-long line is still unfinished, so no dropped marker is expected,
// just "x" and the error. A marker handed out as soon as the limit is passed would break this.
TEST(McpLineReader, ReadErrorWhileDroppingEndsTheStream) {
    for (const std::size_t chunk : kChunkSizes) {
        LineReader reader(scripted({std::string("x\n") + kLong, Error::io("Input/output error"), kLong + "\ny\n"}),
                          chunk, kSmallLimit);
        const Drained got = drain(reader);
        EXPECT_EQ(got.lines, std::vector<std::string>{"x"}) << "chunk " << chunk;
        EXPECT_EQ(got.error, "Input/output error") << "chunk " << chunk;
    }
}

TEST(McpLineReader, InvalidUtf8InADroppedLineStillEndsTheStream) {
    struct Case {
        const char* name;
        std::string after_first;  // the bad line and whatever follows it
    };
    // Bytes past the limit are still checked although their text is thrown away, and the bad line
    // yields the error in place of a marker. A sequence cut short by LF, CR LF or the end of input
    // counts as invalid, so the check has to be closed at each of these.
    const std::vector<Case> cases = {
        {"stray continuation byte first", "\x80" + kLong + "\nnever\n"},
        {"byte FF after the limit", kLong + "\xff\nnever\n"},
        {"overlong NUL", kLong + "\xc0\x80\nnever\n"},
        {"UTF-16 surrogate", kLong + "\xed\xa0\x80\nnever\n"},
        {"above U+10FFFF", kLong + "\xf4\x90\x80\x80\nnever\n"},
        {"lead byte without its trail", kLong + "\xe2x" + kLong + "\nnever\n"},
        {"truncated before LF", kLong + "\xe2\x82\nnever\n"},
        {"truncated before CR LF", kLong + "\xf0\x9d\x84\r\nnever\n"},
        {"truncated at end of input", kLong + "\xe2\x82"},
    };
    for (const std::size_t chunk : kChunkSizes) {
        for (const Case& c : cases) {
            LineReader reader(scripted({"ok\r\n" + c.after_first}), chunk, kSmallLimit);
            const Drained got = drain(reader);
            EXPECT_EQ(got.lines, std::vector<std::string>{"ok"}) << c.name << ", chunk " << chunk;
            EXPECT_EQ(got.error, std::string(kInvalidUtf8)) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(McpLineReader, AcceptsEveryWellFormedSequence) {
    // The NUL entry gives its length, because a std::string built from the bare literal would stop
    // at the NUL and be empty.
    const std::vector<std::string> valid = {
        "\xc2\xa0",          // U+00A0
        "\xe2\x82\xac",      // U+20AC
        "\xe3\x80\x80",      // U+3000
        "\xef\xbf\xbf",      // U+FFFF
        "\xf0\x9d\x84\x9e",  // U+1D11E
        "\xf4\x8f\xbf\xbf",  // U+10FFFF
        std::string("\0", 1),
    };
    for (const std::string& bytes : valid) {
        EXPECT_TRUE(quillon::is_valid_utf8(bytes)) << testing::PrintToString(bytes);
        // Split at every byte, so a sequence across reads is still whole.
        LineReader reader(scripted({bytes + "\n"}), 1);
        const Drained got = drain(reader);
        EXPECT_EQ(got.lines, std::vector<std::string>{bytes}) << testing::PrintToString(bytes);
        EXPECT_EQ(got.error, std::nullopt) << testing::PrintToString(bytes);

        // Dropped rather than kept, with the sequence at every offset from
        // the limit, so each of its bytes is in turn the last one checked
        // before the next read.
        for (std::size_t offset = 0; offset < 4; ++offset) {
            for (const std::size_t chunk : kChunkSizes) {
                // Offsets 0 to 3 put 5 to 8 filler bytes, all past the limit, before the sequence,
                // and kLong has enough for each. The sequence comes twice, so the check must also
                // start afresh right after a complete one.
                const std::string line = kLong.substr(0, kSmallLimit + 1 + offset) + bytes + bytes + "\n";
                LineReader dropping(scripted({line + "x"}), chunk, kSmallLimit);
                const Drained dropped = drain(dropping);
                EXPECT_EQ(dropped.lines, (std::vector<std::string>{std::string(kDropped), "x"}))
                    << testing::PrintToString(bytes) << ", offset " << offset << ", chunk " << chunk;
                EXPECT_EQ(dropped.error, std::nullopt) << testing::PrintToString(bytes) << ", chunk " << chunk;
            }
        }
    }
}

}  // namespace
}  // namespace quillon::mcp
