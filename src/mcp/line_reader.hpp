#pragma once
// Frames a byte stream into request lines for the MCP loop.
//
// A line ends at LF; the LF and one CR directly before it are removed. Bytes
// after the last LF still form a line at end of input. Each line must be valid
// UTF-8 as a whole (strict: no overlong forms, surrogates or values above
// U+10FFFF); the first line that is not ends the stream with an error, after
// every earlier line has been handed out.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillon::mcp {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

class LineReader {
public:
    // Reads into the span, waiting until there is something: the count, 0 at
    // end of input, or the Error that ends the stream.
    using Source = std::function<std::expected<std::size_t, Error>(std::span<char> into)>;

    explicit LineReader(Source source, std::size_t chunk_size = 64 * 1024);

    // The next line, valid until the following call; nullopt at end of input.
    // An error from the source ends the stream with that error.
    [[nodiscard]] std::expected<std::optional<std::string_view>, Error> next();

private:
    // Appends one chunk; false at end of input.
    [[nodiscard]] std::expected<bool, Error> fill();

    Source source_;
    std::size_t chunk_size_;
    std::string buffer_;
    std::size_t start_ = 0;     // first byte not yet handed out
    std::size_t scanned_ = 0;   // bytes from start_ already known to hold no LF
    bool ended_ = false;
};

}  // namespace quillon::mcp
