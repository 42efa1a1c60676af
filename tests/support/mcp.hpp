#pragma once
// The MCP handler's reference: the same answers, from each request read
// whole into a tree, as the handler once read it. The product reads a line
// without a tree, so that what a line costs in memory stays within a small
// multiple of its length; the tests and the fuzz target hold it to this.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"

namespace quillon::testing_support {

// The "tools/call" result for params read into a tree: the tool that its
// "name" names ("" when that is no string) with the members of its
// "arguments" (none when that is no object), as mcp::append_call_result
// writes it.
[[nodiscard]] std::string call_tool(SentinelEngine& engine, const nlohmann::json& params);

// What mcp::handle_line answers for this line.
[[nodiscard]] std::optional<std::string> handle_line_from_tree(SentinelEngine& engine, std::string_view line);

}  // namespace quillon::testing_support
