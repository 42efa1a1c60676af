#include "mcp_handler.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_text.hpp"
#include "tools.hpp"
#include "unicode.hpp"

namespace quillon::mcp {
namespace {

using nlohmann::json;
using namespace std::string_view_literals;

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

// What of a request line its answer depends on, gathered while the line is
// read, without a tree: whether it is an object; its "method" when that is a
// string; its "id" when that is not an object or array; the tool that
// "params" names and the members of "params"."arguments" (a container there
// is kept as null, which every argument reader takes as absent, as it takes
// the container). A repeated member name keeps the later value, as the tree
// does: a later "params" or "arguments" starts afresh.
class RequestScan final : public json_text::Events, public Arguments {
public:
    bool is_object = false;
    std::optional<std::string> method;  // when a string
    std::optional<json> id;             // when present and not a container
    bool id_is_container = false;       // then the answer is written from a tree
    std::string tool;

    const json* member(std::string_view name) const override {
        for (const auto& [key, value] : arguments_) {
            if (key == name) return &value;
        }
        return nullptr;
    }

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool value) override { return scalar(json(value)); }
    bool number_integer(std::int64_t value) override { return scalar(json(value)); }
    bool number_unsigned(std::uint64_t value) override { return scalar(json(value)); }
    bool number_float(double value, const std::string&) override { return scalar(json(value)); }
    bool string(std::string& value) override {
        // The text itself matters only where a string is read; elsewhere
        // what counts is that the value is not an object.
        switch (where()) {
            case Where::request:
                if (key_ == "method"sv) {
                    method = std::move(value);
                    return true;
                }
                if (key_ == "id"sv) return scalar(json(std::move(value)));
                return scalar(json(nullptr));
            case Where::params:
                if (key_ == "name"sv) {
                    tool = std::move(value);
                    return true;
                }
                return scalar(json(nullptr));
            case Where::outside:
            case Where::arguments: return scalar(json(std::move(value)));
            case Where::ignored: return true;
        }
        return true;
    }
    bool key(std::string& name) override {
        if (where() != Where::ignored) key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

private:
    // The container that the next value belongs to.
    enum class Where { outside, request, params, arguments, ignored };

    // Past the arguments every container is ignored, and so is all within it.
    Where where() const {
        if (depth_ == 0) return Where::outside;
        return depth_ <= kept_.size() ? kept_[depth_ - 1] : Where::ignored;
    }

    void new_params() {
        tool.clear();
        arguments_.clear();
    }

    void set_argument(json value) {
        for (auto& [key, slot] : arguments_) {
            if (key == key_) {
                slot = std::move(value);
                return;
            }
        }
        arguments_.emplace_back(key_, std::move(value));
    }

    bool scalar(json value) {
        switch (where()) {
            case Where::outside: is_object = false; break;
            case Where::request:
                if (key_ == "method"sv) {
                    method = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
                } else if (key_ == "id"sv) {
                    id = std::move(value);
                    id_is_container = false;
                } else if (key_ == "params"sv) {
                    new_params();
                }
                break;
            case Where::params:
                if (key_ == "name"sv) {
                    tool = value.is_string() ? value.get<std::string>() : std::string();
                } else if (key_ == "arguments"sv) {
                    arguments_.clear();
                }
                break;
            case Where::arguments: set_argument(std::move(value)); break;
            case Where::ignored: break;
        }
        return true;
    }

    // Where a new container's members go; each member of the three kept
    // objects that is a container counts as a value of its own first.
    bool open(bool object) {
        Where inner = Where::ignored;
        switch (where()) {
            case Where::outside:
                is_object = object;
                if (object) inner = Where::request;
                break;
            case Where::request:
                if (key_ == "params"sv) {
                    new_params();
                    if (object) inner = Where::params;
                } else if (key_ == "id"sv) {
                    id.reset();
                    id_is_container = true;
                } else if (key_ == "method"sv) {
                    method.reset();
                }
                break;
            case Where::params:
                if (key_ == "arguments"sv) {
                    arguments_.clear();
                    if (object) inner = Where::arguments;
                } else if (key_ == "name"sv) {
                    tool.clear();
                }
                break;
            case Where::arguments: set_argument(json(nullptr)); break;
            case Where::ignored: break;
        }
        if (depth_ < kept_.size()) kept_[depth_] = inner;
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    // The containers that hold the request, its params and their arguments.
    std::array<Where, 3> kept_{};
    std::size_t depth_ = 0;
    std::string key_;
    std::vector<std::pair<std::string, json>> arguments_;
};

// Whether the scanned request names a method that has a result.
bool is_known(const RequestScan& request) {
    if (!request.is_object || !request.method) return false;
    const std::string& name = *request.method;
    return name == "initialize" || name == "ping" || name == "tools/list" || name == "tools/call";
}

// The "result" of a known method, as result_of gives it, appended to `out`.
void append_result(SentinelEngine& engine, const RequestScan& request, std::string& out) {
    const std::string& name = *request.method;
    if (name == "initialize") {
        out.append(initialize_result());
    } else if (name == "ping") {
        out.append("{}");
    } else if (name == "tools/list") {
        out.append(tool_catalogue_text());
    } else {
        append_call_result(engine, request.tool, request, out);
    }
}

// The response to a request with this id: with the result that
// `append_result` appends when the method is known, the -32601 error
// otherwise. Written directly, members in the byte order the JSON writer
// gives an object (error, id, jsonrpc, result): the result is text already,
// and a tree around it would copy it and escape nothing new.
template <class AppendResult>
void append_response(std::string& out, const json& id, bool known, AppendResult&& append_result) {
    static const std::string kError = json_text::compact(json{{"code", kMethodNotFound}, {"message", "Method not found"}});
    out.push_back('{');
    if (!known) out.append(R"("error":)").append(kError).push_back(',');
    out.append(R"("id":)");
    json_text::append(out, id);
    out.append(R"(,"jsonrpc":"2.0")");
    if (known) {
        out.append(R"(,"result":)");
        append_result();
    }
    out.push_back('}');
}

std::optional<std::string> answer_tree(SentinelEngine& engine, const json& request) {
    // The method runs before the notification test: a notification is carried out.
    const std::optional<std::string> result = result_of(engine, request);
    const bool is_object = request.is_object();
    const auto id = is_object ? request.find("id") : request.end();
    if (is_object && id == request.end()) return std::nullopt;
    std::string response;
    response.reserve((result ? result->size() : 0) + 96);
    append_response(response, is_object ? *id : json(nullptr), result.has_value(), [&] { response.append(*result); });
    return response;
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
    std::string response;
    if (!append_answer(engine, line, response)) return std::nullopt;
    return response;
}

bool append_answer(SentinelEngine& engine, std::string_view line, std::string& out) {
    if (is_blank(line)) return false;
    // Most requests are answered from a reading of the line that builds no
    // tree: building the tree and taking it down again was most of the time
    // a request took.
    RequestScan request;
    if (!json_text::read(line, request)) return false;
    if (request.id_is_container) {
        const auto answer = handle_line_from_tree(engine, line);
        if (answer) out.append(*answer);
        return answer.has_value();
    }
    const std::size_t start = out.size();
    static const json kNoId;
    append_response(out, request.id ? *request.id : kNoId, is_known(request),
                    [&] { append_result(engine, request, out); });
    // The method has run before the notification test: a notification is
    // carried out, never answered.
    if (request.is_object && !request.id) {
        out.resize(start);
        return false;
    }
    return true;
}

std::optional<std::string> handle_line_from_tree(SentinelEngine& engine, std::string_view line) {
    if (is_blank(line)) return std::nullopt;
    const std::optional<json> request = json_text::parse(line);
    if (!request) return std::nullopt;
    return answer_tree(engine, *request);
}

}  // namespace quillon::mcp
