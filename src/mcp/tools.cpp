#include "tools.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dispatch.hpp"
#include "json_text.hpp"
#include "reconcile.hpp"
#include "records_json.hpp"
#include "search.hpp"

namespace quillon::mcp {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultInvoiceCount = 500;

json schema_type(std::string_view type) { return json{{"type", type}}; }

json build_catalogue() {
    json search{
        {"name", "tender_search"},
        {"description", "Search active GeM and CPPP tenders with sub-0.1ms latency and budget filters."},
        {"inputSchema",
         {{"type", "object"},
          {"properties", {{"query", schema_type("string")}, {"min_value_inr", schema_type("number")}}}}},
    };
    json auctions{
        {"name", "tender_list_auctions"},
        {"description", "List 50+ bank NPA auction properties with up to 42% discount."},
        {"inputSchema", {{"type", "object"}}},
    };
    json dispatch{
        {"name", "tender_dispatch_whatsapp"},
        {"description", "Dispatch immediate sub-1s WhatsApp tender alert and sign into Merkle audit spine."},
        {"inputSchema",
         {{"type", "object"},
          {"properties", {{"tender_id", schema_type("string")}, {"phone", schema_type("string")}}},
          {"required", json::array({"tender_id", "phone"})}}},
    };
    json reconcile{
        {"name", "tender_reconcile_gst"},
        {"description", "Run 3-second GST 2B GSTR purchase reconciliation."},
        {"inputSchema", {{"type", "object"}, {"properties", {{"invoice_count", schema_type("integer")}}}}},
    };
    return json{{"tools", json::array({search, auctions, dispatch, reconcile})}};
}

const json* member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The members of a tree: nothing when it is not an object.
class TreeArguments final : public Arguments {
public:
    explicit TreeArguments(const json& object) : object_(object) {}
    const json* member(std::string_view name) const override { return mcp::member(object_, name); }

private:
    const json& object_;
};

// Argument readers: a member of another type reads as absent, never as an error.
std::string text_argument(const Arguments& arguments, std::string_view name) {
    const json* value = arguments.member(name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

double number_argument(const Arguments& arguments, std::string_view name) {
    const json* value = arguments.member(name);
    return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

// Only an integer written as such counts: the reader keeps 1000.0 and 1e3 as
// floats, and a negative count has no meaning.
std::uint64_t count_argument(const Arguments& arguments, std::string_view name, std::uint64_t fallback) {
    const json* value = arguments.member(name);
    if (value == nullptr) return fallback;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return fallback;
}

// Each tool appends its payload as a JSON string (its compact text, escaped
// and quoted) and says whether the call failed.
enum class Outcome { done, failed };

Outcome written_text(std::string& out, std::string_view payload_text) {
    json_text::append_string(out, payload_text);
    return Outcome::done;
}

Outcome written(std::string& out, const json& payload) { return written_text(out, json_text::compact(payload)); }

Outcome failure(std::string& out, std::string message) {
    written(out, json{{"error", std::move(message)}});
    return Outcome::failed;
}

// The search answers with the engine's pre-rendered records: escaping is done
// byte by byte, so the escaped array is the escaped records joined by ","
// inside "[" and "]", which need no escaping themselves.
Outcome search(SentinelEngine& engine, const Arguments& arguments, std::string& out) {
    const std::vector<TenderTexts>& records = engine.tender_texts();
    const std::vector<std::size_t> found = search_tender_positions(engine, text_argument(arguments, "query"),
                                                                   number_argument(arguments, "min_value_inr"));
    std::size_t length = 4 + found.size();
    for (const std::size_t i : found) length += records[i].value_json.size();
    out.reserve(out.size() + length + 64);
    out.append("\"[");
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (k != 0) out.push_back(',');
        out.append(records[found[k]].value_json);
    }
    out.append("]\"");
    return Outcome::done;
}

Outcome run_tool(SentinelEngine& engine, std::string_view name, const Arguments& arguments, std::string& out) {
    if (name == "tender_search") return search(engine, arguments, out);
    if (name == "tender_list_auctions") {
        json listed = json::array();
        for (const BankAuction& auction : list_auctions(*engine.auctions)) listed.push_back(to_value(auction));
        return written(out, listed);
    }
    if (name == "tender_dispatch_whatsapp") {
        auto result =
            dispatch_alert(engine, text_argument(arguments, "tender_id"), text_argument(arguments, "phone"));
        if (!result) return failure(out, std::move(result.error().message));
        return written_text(out, value_text(*result));
    }
    if (name == "tender_reconcile_gst") {
        return written_text(out,
                            value_text(reconcile_gst(count_argument(arguments, "invoice_count", kDefaultInvoiceCount))));
    }
    return failure(out, fmt::format("Tool '{}' not found", name));
}

}  // namespace

const json& tool_catalogue() {
    static const json catalogue = build_catalogue();
    return catalogue;
}

std::string_view tool_catalogue_text() {
    static const std::string text = json_text::compact(tool_catalogue());
    return text;
}

std::string call_tool(SentinelEngine& engine, const json& params) {
    const json* name = member(params, "name");
    const std::string tool = name != nullptr && name->is_string() ? name->get<std::string>() : std::string();
    static const json kNoArguments = json::object();
    const json* given = member(params, "arguments");
    return call_tool(engine, tool, TreeArguments(given != nullptr ? *given : kNoArguments));
}

std::string call_tool(SentinelEngine& engine, std::string_view tool, const Arguments& arguments) {
    std::string result;
    append_call_result(engine, tool, arguments, result);
    return result;
}

void append_call_result(SentinelEngine& engine, std::string_view tool, const Arguments& arguments, std::string& out) {
    // Members in byte order, as the JSON writer puts them: content, isError;
    // text, type.
    out.append(R"({"content":[{"text":)");
    const Outcome outcome = run_tool(engine, tool, arguments, out);
    out.append(R"(,"type":"text"}])");
    if (outcome == Outcome::failed) out.append(R"(,"isError":true)");
    out.push_back('}');
}

}  // namespace quillon::mcp
