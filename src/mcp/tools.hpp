#pragma once
// The four MCP tools: the catalogue that "tools/list" returns and the
// "tools/call" handler. No I/O; the values are written by the request loop.
#include <nlohmann/json.hpp>

#include "engine.hpp"

namespace quillon::mcp {

// {"tools":[...]}: the four descriptors, always the same.
[[nodiscard]] const nlohmann::json& tool_catalogue();

// Runs the tool that params names and wraps its payload as
// {"content":[{"text":<compact payload>,"type":"text"}]}. A tool that fails
// or does not exist gives an {"error":...} payload and the member
// "isError": true, so that clients can tell a failed call from a working one;
// it is never a JSON-RPC error. Missing or mistyped arguments take defaults.
// A dispatch grows the audit spine; the other tools change nothing.
[[nodiscard]] nlohmann::json call_tool(SentinelEngine& engine, const nlohmann::json& params);

}  // namespace quillon::mcp
