#pragma once
// The frame of a JSON-RPC response, for the handler and for the tests'
// reference that answers from a whole tree: both must write the same bytes.
#include <string>

namespace quillon::mcp {

// {"code":-32601,"message":"Method not found"}, written once.
[[nodiscard]] const std::string& method_not_found_error();

// The response to a request with this id: with the result that
// `append_result` appends when the method is known, the -32601 error
// otherwise. Written directly, members in the byte order the JSON writer
// gives an object (error, id, jsonrpc, result): the result is text already,
// and a tree around it would copy it and escape nothing new.
template <class AppendId, class AppendResult>
void append_response(std::string& out, AppendId&& append_id, bool known, AppendResult&& append_result) {
    out.push_back('{');
    if (!known) out.append(R"("error":)").append(method_not_found_error()).push_back(',');
    out.append(R"("id":)");
    append_id();
    out.append(R"(,"jsonrpc":"2.0")");
    if (known) {
        out.append(R"(,"result":)");
        append_result();
    }
    out.push_back('}');
}

}  // namespace quillon::mcp
