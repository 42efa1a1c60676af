#pragma once
// The five MCP tools: the catalogue that "tools/list" returns and the
// "tools/call" handler. No I/O; the request loop writes the texts.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"

namespace quillon::mcp {

// {"tools":[...]}: the five descriptors, always the same.
[[nodiscard]] const nlohmann::json& tool_catalogue();

// json_text::compact(tool_catalogue()), written once.
[[nodiscard]] std::string_view tool_catalogue_text();

// A tool's arguments by name: the member's value, or nullptr when there is no
// such member. A member of another type than the tool reads is taken as
// absent by the tool.
class Arguments {
public:
    [[nodiscard]] virtual const nlohmann::json* member(std::string_view name) const = 0;

protected:
    ~Arguments() = default;
};

// Every argument name that some tool reads. A request read without a tree
// keeps only these, so what it holds does not grow with the arguments sent.
inline constexpr std::string_view kArgumentNames[] = {"query", "min_value_inr", "tender_id", "phone",
                                                      "invoice_count", "limit", "offset", "books_path",
                                                      "gstr2b_path", "tolerance", "date_window"};

// Runs the tool named `tool` ("" when the request's params have none that
// is a string) with these arguments and appends to `out` the compact text of
// {"content":[{"text":<compact payload>,"type":"text"}]}. A tool that fails
// or does not exist gives an {"error":...} payload and the member
// "isError": true, so that clients can tell a failed call from a working one;
// it is never a JSON-RPC error. Missing or mistyped arguments take defaults
// (but for gst_reconcile_files, below).
// The two lists (tender_search, tender_list_auctions) answer one page, the
// arguments `limit` (1 to 1,000, default 100; more reads as 1,000) and
// `offset` (default 0; past the end, however far, an empty page), each read
// from any number without a fraction (5, 5.0, 5e0), the others (and a limit
// below 1) taken as absent;
// a page also ends before its records' text passes 1,000,000 bytes (holding
// one record at least), so that no answer passes 1 MiB with records of
// realistic size. When the page ends before the list does, a second content
// item follows:
// {"text":"{\"next_offset\":M,\"total\":N}","type":"text"}.
// gst_reconcile_files reads the two files named by `books_path` and
// `gstr2b_path` (strings, required), with `tolerance` (rupees, a number 0
// or more) and `date_window` (days, 0 to 3660, as `limit` is read), and
// answers gst::json_report's document, its findings cut to keep it within
// the same 1,000,000 bytes; an argument of another type or out of range,
// and every fault in the files, is a failed call (the faults one a line).
// A dispatch grows the audit spine; the other tools change nothing.
void append_call_result(SentinelEngine& engine, std::string_view tool, const Arguments& arguments, std::string& out);

}  // namespace quillon::mcp
