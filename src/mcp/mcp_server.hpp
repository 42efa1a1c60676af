#pragma once
// The MCP server: JSON-RPC 2.0 request lines on standard input, one compact
// response line per request with an id on standard output.
#include <expected>

#include "engine.hpp"
#include "error.hpp"

namespace quillon {

struct McpServer {
    // Blocking line loop on the calling thread. Success at end of input (or a
    // gone reader/writer); an error for invalid UTF-8 or an I/O failure.
    static std::expected<void, Error> run(EngineHandle engine);
};

}  // namespace quillon
