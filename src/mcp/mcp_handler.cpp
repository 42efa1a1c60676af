#include "mcp_handler.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "json_text.hpp"
#include "tools.hpp"
#include "unicode.hpp"

namespace quillon::mcp {
namespace {

using nlohmann::json;

constexpr int kMethodNotFound = -32601;

// Written once: the answer never changes, and a client may ask often.
std::string_view initialize_result() {
    static const std::string result = json_text::compact(json{
        {"protocolVersion", "2024-11-05"},
        {"capabilities", {{"tools", json::object()}}},
        {"serverInfo", {{"name", "quillon"}, {"version", "1.0.0"}}},
    });
    return result;
}

// The compact text of the "result" for a known method, or nothing for any
// other request: a non-object, a missing or non-string "method", or a name
// that differs in any byte (letter case and surrounding spaces included).
std::optional<std::string> result_of(SentinelEngine& engine, const json& request) {
    if (!request.is_object()) return std::nullopt;
    const auto method = request.find("method");
    if (method == request.end() || !method->is_string()) return std::nullopt;
    const auto& name = method->get_ref<const std::string&>();
    if (name == "initialize") return std::string(initialize_result());
    // Every receiver must answer a liveness check; an error would tell the
    // client that the server is broken.
    if (name == "ping") return std::string("{}");
    if (name == "tools/list") return std::string(tool_catalogue_text());
    if (name == "tools/call") {
        static const json kNoParams = json::object();
        const auto params = request.find("params");
        return call_tool(engine, params == request.end() ? kNoParams : *params);
    }
    return std::nullopt;
}

}  // namespace

bool is_blank(std::string_view line) {
    for (std::size_t at = 0; at < line.size();) {
        const unicode::Decoded step = unicode::decode(line, at);
        if (step.code_point < 0 || !unicode::is_white_space(static_cast<char32_t>(step.code_point))) return false;
        at += step.length;
    }
    return true;
}

std::optional<std::string> handle_line(SentinelEngine& engine, std::string_view line) {
    if (is_blank(line)) return std::nullopt;
    const std::optional<json> request = json_text::parse(line);
    if (!request) return std::nullopt;

    // The method runs before the notification test: a notification is carried out.
    const std::optional<std::string> result = result_of(engine, *request);

    const bool is_object = request->is_object();
    const auto id = is_object ? request->find("id") : request->end();
    if (is_object && id == request->end()) return std::nullopt;

    // Written directly, members in the byte order the JSON writer gives an
    // object (error, id, jsonrpc, result): the result is text already, and
    // a tree around it would copy it and escape nothing new.
    static const std::string kError = json_text::compact(json{{"code", kMethodNotFound}, {"message", "Method not found"}});
    std::string response;
    response.reserve((result ? result->size() : kError.size()) + 48);
    response.push_back('{');
    if (!result) response.append(R"("error":)").append(kError).push_back(',');
    response.append(R"("id":)");
    json_text::append(response, is_object ? *id : json(nullptr));
    response.append(R"(,"jsonrpc":"2.0")");
    if (result) response.append(R"(,"result":)").append(*result);
    response.push_back('}');
    return response;
}

}  // namespace quillon::mcp
