#include "mcp/mcp_handler.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/version.hpp"
#include "mcp/response.hpp"
#include "mcp/tools.hpp"
#include "text/json_canonical.hpp"
#include "text/json_tree.hpp"
#include "text/unicode.hpp"

namespace quillon::mcp {
namespace {

using nlohmann::json;
using namespace std::string_view_literals;

constexpr int kMethodNotFound = -32601;

// What of a request line its answer depends on, gathered while the line is
// read, without a tree: whether it is an object; its "method" when that is a
// string; its "id" as compact text; the tool that "params" names and those
// members of "params"."arguments" that a tool reads (a container there is
// kept as null, which every argument reader takes as absent, as it takes the
// container). A repeated member name keeps the later value, as the tree
// does: a later "params" or "arguments" starts afresh.
//
// What it keeps is bounded by the line: a fixed slot per argument a tool
// reads, one frame per open container, and the id's own compact record.
class RequestScan final : public json_text::Events, public Arguments {
public:
    bool is_object = false;
    std::optional<std::string> method;  // when a string
    bool has_id = false;
    json_text::CanonicalText id;  // complete when has_id
    std::string tool;

    const json* member(std::string_view name) const override {
        for (std::size_t slot = 0; slot < std::size(kArgumentNames); ++slot) {
            if (kArgumentNames[slot] == name) return arguments_[slot] ? &*arguments_[slot] : nullptr;
        }
        return nullptr;
    }

    bool null() override { return recording() ? id.null() : value(json(nullptr)); }
    bool boolean(bool v) override { return recording() ? id.boolean(v) : value(json(v)); }
    bool number_integer(std::int64_t v) override { return recording() ? id.number_integer(v) : value(json(v)); }
    bool number_unsigned(std::uint64_t v) override { return recording() ? id.number_unsigned(v) : value(json(v)); }
    bool number_float(double v, const std::string& token) override {
        return recording() ? id.number_float(v, token) : value(json(v));
    }
    bool string(std::string& text) override {
        if (recording()) return id.string(text);
        // The text itself is copied only where a string is read.
        const Key key = frame().key;
        const bool read = key == Key::method || key == Key::id || key == Key::name || key == Key::argument;
        return value(read ? json(std::move(text)) : json(nullptr));
    }
    bool key(std::string& name) override {
        if (recording()) return id.key(name);
        frame().key = classify(frame().level, name);
        return true;
    }
    bool start_object(std::size_t) override { return open(Container::object); }
    bool start_array(std::size_t) override { return open(Container::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

private:
    // The container a value stands in, and so what its members mean.
    enum class Level : std::uint8_t { outside, request, params, arguments, id, ignored };
    // What a member's name means in its container; `argument` adds the slot.
    enum class Key : std::uint8_t { other, method, id, params, name, arguments, argument };
    enum class Container : std::uint8_t { none, object, array };

    struct Frame {
        Level level = Level::outside;
        Key key = Key::other;
        std::uint8_t slot = 0;  // for Key::argument
    };

    Frame& frame() { return stack_[depth_]; }
    bool recording() const { return stack_[depth_].level == Level::id; }

    Key classify(Level level, std::string_view name) {
        switch (level) {
            case Level::request:
                if (name == "method"sv) return Key::method;
                if (name == "id"sv) return Key::id;
                if (name == "params"sv) return Key::params;
                return Key::other;
            case Level::params:
                if (name == "name"sv) return Key::name;
                if (name == "arguments"sv) return Key::arguments;
                return Key::other;
            case Level::arguments:
                for (std::size_t slot = 0; slot < std::size(kArgumentNames); ++slot) {
                    if (kArgumentNames[slot] == name) {
                        frame().slot = static_cast<std::uint8_t>(slot);
                        return Key::argument;
                    }
                }
                return Key::other;
            case Level::outside:
            case Level::id:
            case Level::ignored: return Key::other;
        }
        return Key::other;
    }

    // Every value outside the id, scalar or container, comes here once: a
    // scalar with its value, a container as `opened` with the value unused.
    // Returns the level of the container's members.
    Level take(const json& scalar, Container opened) {
        const Frame& at = frame();
        switch (at.level) {
            case Level::outside:
                is_object = opened == Container::object;
                return is_object ? Level::request : Level::ignored;
            case Level::request:
                switch (at.key) {
                    case Key::method:
                        method = scalar.is_string() && opened == Container::none
                                     ? std::optional(scalar.get<std::string>())
                                     : std::nullopt;
                        break;
                    case Key::id:
                        has_id = true;
                        id.clear();
                        if (opened != Container::none) return Level::id;
                        record_id(scalar);
                        break;
                    case Key::params:
                        tool.clear();
                        for (auto& argument : arguments_) argument.reset();
                        if (opened == Container::object) return Level::params;
                        break;
                    default: break;
                }
                return Level::ignored;
            case Level::params:
                if (at.key == Key::name) {
                    tool = scalar.is_string() && opened == Container::none ? scalar.get<std::string>() : std::string();
                } else if (at.key == Key::arguments) {
                    for (auto& argument : arguments_) argument.reset();
                    if (opened == Container::object) return Level::arguments;
                }
                return Level::ignored;
            case Level::arguments:
                if (at.key == Key::argument) arguments_[at.slot] = opened == Container::none ? scalar : json(nullptr);
                return Level::ignored;
            case Level::id:
            case Level::ignored: return Level::ignored;
        }
        return Level::ignored;
    }

    void record_id(const json& scalar) {
        switch (scalar.type()) {
            case json::value_t::boolean: (void)id.boolean(scalar.get<bool>()); break;
            case json::value_t::number_integer: (void)id.number_integer(scalar.get<std::int64_t>()); break;
            case json::value_t::number_unsigned: (void)id.number_unsigned(scalar.get<std::uint64_t>()); break;
            case json::value_t::number_float: (void)id.number_float(scalar.get<double>(), {}); break;
            case json::value_t::string: {
                std::string text = scalar.get<std::string>();
                (void)id.string(text);
                break;
            }
            default: (void)id.null(); break;
        }
    }

    bool value(json scalar) {
        take(scalar, Container::none);
        return true;
    }

    bool open(Container container) {
        static const json kNone;
        Level inner = Level::ignored;
        if (recording()) {
            inner = Level::id;
            (void)(container == Container::object ? id.start_object(0) : id.start_array(0));
        } else {
            inner = take(kNone, container);
            if (inner == Level::id) (void)(container == Container::object ? id.start_object(0) : id.start_array(0));
        }
        // The reader refuses nesting past kMaxDepth before it gets here.
        ++depth_;
        stack_[depth_] = Frame{inner};
        return true;
    }

    bool close() {
        if (recording()) (void)id.end_object();  // closes arrays alike: the record does not tell them apart
        --depth_;
        return true;
    }

    std::array<Frame, json_text::kMaxDepth + 1> stack_{};
    std::size_t depth_ = 0;
    std::optional<json> arguments_[std::size(kArgumentNames)];
};

// The method that the scanned request names, when it has a result.
std::optional<Method> method_of(const RequestScan& request) {
    if (!request.is_object || !request.method) return std::nullopt;
    return method_named(*request.method);
}

// The "result" of a known method appended to `out`.
void append_result(SentinelEngine& engine, Method method, const RequestScan& request, std::string& out) {
    if (method == Method::tools_call) {
        append_call_result(engine, request.tool, request, out);
    } else {
        out.append(fixed_result(method));
    }
}

}  // namespace

std::optional<Method> method_named(std::string_view name) {
    for (const MethodName& entry : kMethods) {
        if (entry.name == name) return entry.method;
    }
    return std::nullopt;
}

std::string_view fixed_result(Method method) {
    // Written once: the answers never change, and a client may ask often.
    static const std::string kInitialize = json_text::compact(json{
        {"protocolVersion", "2024-11-05"},
        {"capabilities", {{"tools", json::object()}}},
        {"serverInfo", {{"name", "quillon"}, {"version", kVersion}}},
    });
    switch (method) {
        case Method::initialize: return kInitialize;
        // Every receiver must answer a liveness check; an error would tell
        // the client that the server is broken.
        case Method::ping: return "{}";
        case Method::tools_list: return tool_catalogue_text();
        case Method::tools_call: break;
    }
    return {};
}

const std::string& method_not_found_error() {
    static const std::string kError = json_text::compact(json{{"code", kMethodNotFound}, {"message", "Method not found"}});
    return kError;
}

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
    const std::optional<Method> method = method_of(request);
    const std::size_t start = out.size();
    append_response(
        out,
        [&] {
            if (request.has_id) {
                request.id.append_to(out);
            } else {
                out.append("null");
            }
        },
        method.has_value(), [&] { append_result(engine, *method, request, out); });
    // The method has run before the notification test: a notification is
    // carried out, never answered.
    if (request.is_object && !request.has_id) {
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace quillon::mcp
