#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "line_reader.hpp"

namespace quillon::mcp {
namespace {

// A scripted source: each step hands out bytes (at most what fits, the rest
// stays for the next call) or fails once with an Error. After the script, end.
using Step = std::variant<std::string, Error>;

LineReader::Source scripted(std::vector<Step> steps) {
    auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
    return [queue](std::span<char> into) -> std::expected<std::size_t, Error> {
        if (queue->empty()) return 0;
        if (const Error* error = std::get_if<Error>(&queue->front())) {
            Error failure = *error;
            queue->pop_front();
            return std::unexpected(std::move(failure));
        }
        std::string& bytes = std::get<std::string>(queue->front());
        const std::size_t taken = std::min(into.size(), bytes.size());
        bytes.copy(into.data(), taken);
        bytes.erase(0, taken);
        if (bytes.empty()) queue->pop_front();
        return taken;
    };
}

struct Drained {
    std::vector<std::string> lines;
    std::optional<std::string> error;  // the error that ended the stream, if any
};

Drained drain(LineReader& reader) {
    Drained out;
    for (int guard = 0; guard < 1000; ++guard) {
        auto next = reader.next();
        if (!next) {
            out.error = next.error().message;
            return out;
        }
        if (!*next) return out;
        out.lines.emplace_back(**next);
    }
    ADD_FAILURE() << "reader never ended";
    return out;
}

TEST(McpLineReader, FramesLinesWhateverTheChunking) {
    struct Case {
        const char* name;
        std::vector<Step> input;
        std::vector<std::string> lines;
    };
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

TEST(McpLineReader, AcceptsEveryWellFormedSequence) {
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
        EXPECT_TRUE(is_valid_utf8(bytes)) << testing::PrintToString(bytes);
        // Split at every byte, so a sequence across reads is still whole.
        LineReader reader(scripted({bytes + "\n"}), 1);
        const Drained got = drain(reader);
        EXPECT_EQ(got.lines, std::vector<std::string>{bytes}) << testing::PrintToString(bytes);
        EXPECT_EQ(got.error, std::nullopt) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace quillon::mcp
