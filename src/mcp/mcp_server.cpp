#include "mcp_server.hpp"

namespace quillon {

std::expected<void, Error> McpServer::run(EngineHandle) {
    return std::unexpected(Error{"the MCP server is not built yet", {}});
}

}  // namespace quillon
