#pragma once
// The JSON-RPC core of the MCP server: one input line in, at most one
// response line out. No I/O, no state kept between lines, so every request is
// answered the same whether or not "initialize" came first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/engine.hpp"

namespace quillon::mcp {

// The methods that have a result, each under its one name: a name that
// differs in any byte (letter case and surrounding spaces included) is
// another method, which has none.
enum class Method : std::uint8_t { initialize, ping, tools_list, tools_call };
struct MethodName {
    std::string_view name;
    Method method;
};
inline constexpr MethodName kMethods[] = {
    {"initialize", Method::initialize},
    {"ping", Method::ping},
    {"tools/list", Method::tools_list},
    {"tools/call", Method::tools_call},
};

// The method of kMethods with exactly this name, or nothing.
[[nodiscard]] std::optional<Method> method_named(std::string_view name);

// The compact "result" text of a method whose answer does not depend on the
// request (all but tools/call, for which it is empty), written once.
[[nodiscard]] std::string_view fixed_result(Method method);

// True when the line is empty or holds only Unicode White_Space characters.
[[nodiscard]] bool is_blank(std::string_view line);

// Maps one framed line (no LF, valid UTF-8) to its compact response text
// without the LF. Nothing for a blank line, a line that is not one JSON value
// (nesting deeper than 127 levels included) and a notification (an object
// without "id"); a notification is still carried out, so a dispatch sent as
// one grows the audit spine. Methods outside kMethods get the -32601 error;
// tool failures are ordinary results.
[[nodiscard]] std::optional<std::string> handle_line(SentinelEngine& engine, std::string_view line);

// handle_line's response appended to `out`: true when there is one, false
// (and `out` as it was) when there is none. The request is read without a
// tree, so what a line costs in memory stays within a small multiple of its
// length.
bool append_answer(SentinelEngine& engine, std::string_view line, std::string& out);

}  // namespace quillon::mcp
