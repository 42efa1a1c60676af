/*
 * Answers MCP requests from a tree parsed beforehand. A line goes through parse_json, result_of
 * picks the method and makes the result's text, and answer_tree wraps that text together with the
 * request's id. Tool calls are carried out by mcp::append_call_result, which sees the tree's
 * arguments through a small adapter.
 */
#include "support/mcp.hpp"

#include "mcp/mcp_handler.hpp"
#include "mcp/response.hpp"
#include "mcp/tools.hpp"
#include "support/json_reference.hpp"
#include "text/json_tree.hpp"

namespace quillon::testing_support {
namespace {

using nlohmann::json;

// Null means an absent member or a tree that is no object, so callers need no type check first. A
// member whose value is JSON null still gives a pointer.
const json* member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The members of a tree: nothing when it is not an object.
class TreeArguments final : public mcp::Arguments {
public:
    explicit TreeArguments(const json& object) : object_(object) {}
    // Qualified, because the bare name would find this method itself.
    const json* member(std::string_view name) const override { return testing_support::member(object_, name); }

private:
    // Not owned: the tree must outlive the adapter, which call_tool makes for a single call.
    const json& object_;
};

// The compact text of the "result" for a known method, or nothing for any
// other request: a non-object, a missing or non-string "method", or a name
// outside mcp::kMethods.
std::optional<std::string> result_of(SentinelEngine& engine, const json& request) {
    if (!request.is_object()) return std::nullopt;
    const auto method = request.find("method");
    if (method == request.end() || !method->is_string()) return std::nullopt;
    const std::optional<mcp::Method> known = mcp::method_named(method->get_ref<const std::string&>());
    if (!known) return std::nullopt;
    // For these methods the result is fixed, whatever the params say.
    if (*known != mcp::Method::tools_call) return std::string(mcp::fixed_result(*known));
    static const json kNoParams = json::object();
    const auto params = request.find("params");
    return call_tool(engine, params == request.end() ? kNoParams : *params);
}

std::optional<std::string> answer_tree(SentinelEngine& engine, const json& request) {
    // The method runs before the notification test: a notification is carried out.
    const std::optional<std::string> result = result_of(engine, request);
    const bool is_object = request.is_object();
    // For a non-object, end() merely gives `id` a value of the right type; is_object guards both
    // later uses.
    const auto id = is_object ? request.find("id") : request.end();
    // An "id" of null is present and does get an answer; a missing one gets none.
    if (is_object && id == request.end()) return std::nullopt;
    std::string response;
    mcp::append_response(
        response, [&] { response += json_text::compact(is_object ? *id : json(nullptr)); }, result.has_value(),
        [&] { response.append(*result); });
    return response;
}

}  // namespace

std::string call_tool(SentinelEngine& engine, const json& params) {
    const json* name = member(params, "name");
    const std::string tool = name != nullptr && name->is_string() ? name->get<std::string>() : std::string();
    static const json kNoArguments = json::object();
    const json* given = member(params, "arguments");
    std::string result;
    mcp::append_call_result(engine, tool, TreeArguments(given != nullptr ? *given : kNoArguments), result);
    return result;
}

std::optional<std::string> handle_line_from_tree(SentinelEngine& engine, std::string_view line) {
    if (mcp::is_blank(line)) return std::nullopt;
    const std::optional<json> request = testing_support::parse_json(line);
    // Text that does not parse gets no answer at all, just as a blank line does.
    if (!request) return std::nullopt;
    return answer_tree(engine, *request);
}

}  // namespace quillon::testing_support
