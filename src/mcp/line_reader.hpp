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
#include <string>
#include <string_view>

#include <sys/types.h>

#include "error.hpp"

namespace quillon::mcp {

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

class LineReader {
public:
    // read(2)-shaped: fills up to n bytes, returns the count, 0 at end of
    // input, or -1 with errno set.
    using Source = std::function<ssize_t(char* buffer, std::size_t n)>;

    explicit LineReader(Source source, std::size_t chunk_size = 64 * 1024);

    // The next line, valid until the following call; nullopt at end of input.
    // EINTR is retried; EBADF (no usable standard input) counts as end of
    // input; any other read error is returned with the system's message.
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

// A blocking reader of the descriptor. A descriptor left non-blocking by the
// parent process is waited on with poll() rather than reported as an error.
[[nodiscard]] LineReader::Source fd_source(int fd);

}  // namespace quillon::mcp
