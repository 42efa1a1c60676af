#pragma once
// Frames a byte stream into request lines for the MCP loop.
//
// A line ends at LF; the LF and one CR directly before it are removed. Bytes
// after the last LF still form a line at end of input. Each line must be valid
// UTF-8 as a whole (strict: no overlong forms, surrogates or values above
// U+10FFFF); the first line that is not ends the stream with an error, after
// every earlier line has been handed out.
//
// A line of more than the reader's limit of bytes, not counting its ending
// (the LF and one CR before it), is never held whole: once it is known to be too long, its bytes are
// checked and dropped as they arrive, and it is handed out as OverlongLine.
// The reader so holds at most one limit plus one chunk, whatever the input.
// The UTF-8 rule still covers every dropped byte, a sequence split between
// reads included, so invalid bytes end the stream whether their line is kept
// or dropped; in a dropped line the error comes as soon as they arrive,
// without waiting for the rest of the line.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

namespace quillon::mcp {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// The longest line that is held and handed out. A real request is at most a
// few kilobytes (a tool call names a tender and a phone number); 4 MiB leaves
// room for any client that pads or batches, while keeping one line's cost to
// a few megabytes rather than whatever standard input happens to hold.
inline constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

// A line longer than the limit, dropped unread; it stands where the line stood.
struct OverlongLine {};

// A framed line (valid until the next call of next()) or the mark of one dropped.
using Line = std::variant<std::string_view, OverlongLine>;

class LineReader {
public:
    // Reads into the span, waiting until there is something: the count, 0 at
    // end of input, or the Error that ends the stream.
    using Source = std::function<std::expected<std::size_t, Error>(std::span<char> into)>;

    explicit LineReader(Source source, std::size_t chunk_size = 64 * 1024, std::size_t max_line = kMaxLineBytes);

    // The next line; nullopt at end of input. An error from the source ends
    // the stream with that error.
    [[nodiscard]] std::expected<std::optional<Line>, Error> next();

    // Whether next() can answer from what has been read, without calling the
    // source (which may wait for input).
    [[nodiscard]] bool line_ready() const;

private:
    // Appends one chunk; false at end of input.
    [[nodiscard]] std::expected<bool, Error> fill();

    // Checks and drops the unfinished line's bytes, keeping only a sequence
    // that the next chunk may complete; false when the bytes are not UTF-8.
    [[nodiscard]] bool drop_checked_bytes();

    Source source_;
    std::size_t chunk_size_;
    std::size_t max_line_;
    std::string buffer_;
    std::size_t start_ = 0;     // first byte not yet handed out or dropped
    std::size_t scanned_ = 0;   // bytes from start_ already known to hold no LF
    bool dropping_ = false;     // the current line is over the limit
    bool ended_ = false;
};

}  // namespace quillon::mcp
