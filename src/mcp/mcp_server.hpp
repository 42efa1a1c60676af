#pragma once
// The MCP server: JSON-RPC 2.0 request lines on standard input, one compact
// response line per request with an id on standard output.
#include <expected>

#include "base/error.hpp"
#include "engine/core/engine.hpp"

namespace quillon {

struct McpServer {
    // Blocking line loop on the calling thread, one line at a time. Responses
    // go out in writes of whole lines: those of the lines already read
    // together (up to 64 KiB), always before the loop waits for more input,
    // so a client never waits for an answer that is ready. Nothing else
    // reaches standard output. A line longer than mcp::kMaxLineBytes is dropped as
    // it arrives and, like a line that does not parse, gets no reply, so
    // memory stays bounded whatever standard input holds. Success at end of input (no usable standard input
    // counts as such) or once the reader of standard output has gone; an
    // Error for a line that is not UTF-8 or for any other read or write
    // failure, carrying the system's message. Writes nothing to stderr.
    static std::expected<void, Error> run(EngineHandle engine);
};

}  // namespace quillon
