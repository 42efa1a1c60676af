#pragma once
// The JSON-RPC core of the MCP server: one input line in, at most one
// response line out. No I/O, no state kept between lines, so every request is
// answered the same whether or not "initialize" came first.
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/engine.hpp"

namespace quillon::mcp {

// True when the line is empty or holds only Unicode White_Space characters.
[[nodiscard]] bool is_blank(std::string_view line);

// Maps one framed line (no LF, valid UTF-8) to its compact response text
// without the LF. Nothing for a blank line, a line that is not one JSON value
// (nesting deeper than 127 levels included) and a notification (an object
// without "id"); a notification is still carried out, so a dispatch sent as
// one grows the audit spine. Methods outside initialize, tools/list and
// tools/call get the -32601 error; tool failures are ordinary results.
[[nodiscard]] std::optional<std::string> handle_line(SentinelEngine& engine, std::string_view line);

// handle_line's response appended to `out`: true when there is one, false
// (and `out` as it was) when there is none.
bool append_answer(SentinelEngine& engine, std::string_view line, std::string& out);

// The same answer, from the whole request read into a tree: the reference
// the tests hold handle_line to. handle_line itself builds no tree, so what
// a line costs in memory stays within a small multiple of its length.
[[nodiscard]] std::optional<std::string> handle_line_from_tree(SentinelEngine& engine, std::string_view line);

}  // namespace quillon::mcp
