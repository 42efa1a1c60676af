#include "mcp/tools.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/audit/dispatch.hpp"
#include "engine/gst/run.hpp"
#include "engine/paging.hpp"
#include "engine/reconcile.hpp"
#include "engine/records_json.hpp"
#include "engine/search/search.hpp"
#include "text/json_tree.hpp"
#include "text/json_write.hpp"

namespace quillon::mcp {
namespace {

using nlohmann::json;

constexpr std::uint64_t kDefaultInvoiceCount = 500;

json schema_type(std::string_view type) { return json{{"type", type}}; }

// A page of a long list is engine/paging.hpp's window, and it also ends
// before its records' text passes this many bytes, so that an answer stays
// within 1 MiB even where records are long; it always holds one record at
// least, so that every record can be reached.
constexpr std::size_t kMaxPageBytes = 1000 * 1000;

json limit_schema() {
    return json{{"type", "integer"}, {"minimum", 1}, {"maximum", kMaxPageLimit}, {"default", kDefaultPageLimit}};
}
json offset_schema() { return json{{"type", "integer"}, {"minimum", 0}, {"default", 0}}; }

json build_catalogue() {
    json search{
        {"name", "tender_search"},
        {"description", "Search active GeM and CPPP tenders with sub-0.1ms latency and budget filters."},
        {"inputSchema",
         {{"type", "object"},
          {"properties",
           {{"query", schema_type("string")},
            {"min_value_inr", schema_type("number")},
            {"limit", limit_schema()},
            {"offset", offset_schema()}}}}},
    };
    json auctions{
        {"name", "tender_list_auctions"},
        {"description", "List 50+ bank NPA auction properties with up to 42% discount."},
        {"inputSchema", {{"type", "object"}, {"properties", {{"limit", limit_schema()}, {"offset", offset_schema()}}}}},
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
    json gst{
        {"name", "gst_reconcile_files"},
        {"description",
         "Match a purchase register (CSV) against a GSTR-2B statement (the portal's JSON), invoice by invoice: "
         "exact matches, mismatches, suggestions, the supplier's other GSTIN, what is missing on either side."},
        {"inputSchema",
         {{"type", "object"},
          {"properties",
           {{"books_path", schema_type("string")},
            {"gstr2b_path", schema_type("string")},
            {"tolerance", {{"type", "number"}, {"minimum", 0}, {"default", 1}}},
            {"date_window", {{"type", "integer"}, {"minimum", 0}, {"maximum", 3660}, {"default", 10}}}}},
          {"required", json::array({"books_path", "gstr2b_path"})}}},
    };
    return json{{"tools", json::array({search, auctions, dispatch, reconcile, gst})}};
}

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

// A paging argument as JSON Schema's "integer" takes it: any number without
// a fraction, 1000.0 and 1e3 too, as clients that write every number as a
// float send them. One beyond 64 bits, which the reader keeps only as a
// float, is the largest: as an offset it lies past every list all the same,
// and as a limit it is cut to kMaxPageLimit anyway. Nothing for negative
// numbers, fractions and other types.
std::optional<std::uint64_t> paging_argument(const Arguments& arguments, std::string_view name) {
    const json* value = arguments.member(name);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        const std::int64_t whole = value->get<std::int64_t>();
        return whole >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(whole)) : std::nullopt;
    }
    const double number = value->get<double>();
    if (!(number >= 0.0) || std::trunc(number) != number) return std::nullopt;
    // 2^64 is a double, and every whole double below it fits 64 bits exactly.
    constexpr double kPast64Bits = 18446744073709551616.0;
    if (number >= kPast64Bits) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(number);
}

// The part of a list that a call asks for: `offset`, and `limit` from 1 to
// kMaxPageLimit, one above cut to kMaxPageLimit. A limit below 1 and any value that
// paging_argument does not read count as absent, as the other arguments'
// values of another type do.
struct Page {
    std::uint64_t offset = 0;
    std::uint64_t limit = kDefaultPageLimit;

    static Page of(const Arguments& arguments) {
        Page page;
        page.offset = paging_argument(arguments, "offset").value_or(0);
        const std::uint64_t limit = paging_argument(arguments, "limit").value_or(kDefaultPageLimit);
        if (limit >= 1) page.limit = std::min<std::uint64_t>(limit, kMaxPageLimit);
        return page;
    }

    // The positions [first, last) of a list of `total` that this page holds.
    std::size_t first(std::size_t total) const { return page_window(offset, limit, total).first; }
    std::size_t last(std::size_t total) const { return page_window(offset, limit, total).last; }
};

// Where a list was cut, for the content item that tells the client so;
// nothing when the page reaches its end.
struct Cut {
    std::size_t next_offset;
    std::size_t total;
};

// `last`: the position after the page's last record.
std::optional<Cut> cut_of(std::size_t last, std::size_t total) {
    if (last >= total) return std::nullopt;
    return Cut{last, total};
}

// The end of the page that starts at `first`: at most `last`, and before the
// byte budget is spent. `size(k)` is the text size of record k.
template <class Size>
std::size_t page_end(std::size_t first, std::size_t last, Size size) {
    std::size_t bytes = 0;
    for (std::size_t k = first; k < last; ++k) {
        bytes += size(k) + 1;
        if (bytes > kMaxPageBytes && k != first) return k;
    }
    return last;
}

// Each tool appends its payload as a JSON string (its compact text, escaped
// and quoted) and says whether the call failed.
enum class Outcome { done, failed };

// What a tool's call gave: its outcome, and where its list was cut.
struct Called {
    Outcome outcome;
    std::optional<Cut> cut;
};

Outcome written_text(std::string& out, std::string_view payload_text) {
    json_text::append_string(out, payload_text);
    return Outcome::done;
}

Outcome written(std::string& out, const json& payload) { return written_text(out, json_text::compact(payload)); }

Outcome failure(std::string& out, std::string message) {
    written(out, json{{"error", std::move(message)}});
    return Outcome::failed;
}

// Reads only the page's records, under the tenders lock: a record escaped
// on its own is the same bytes as inside the escaped array, so the page is
// the records joined by "," inside "[" and "]".
Called search(SentinelEngine& engine, const Arguments& arguments, std::string& out) {
    const TenderIndex& index = search_index(engine);
    const Page page = Page::of(arguments);
    const Locked<Tender> rows = engine.tenders->lock();
    const TenderPage found = search_tender_page(index, rows, text_argument(arguments, "query"),
                                                number_argument(arguments, "min_value_inr"), page.offset, page.limit);
    std::vector<std::string> records;
    records.reserve(found.positions.size());
    for (const std::size_t position : found.positions) records.push_back(escaped_value(engine, rows, position));
    const std::size_t first = page.first(found.total);
    const std::size_t last =
        page_end(first, page.last(found.total), [&](std::size_t k) { return records[k - first].size(); });
    std::size_t length = 4 + (last - first);
    for (std::size_t k = first; k < last; ++k) length += records[k - first].size();
    out.reserve(out.size() + length + 64);
    out.append("\"[");
    for (std::size_t k = first; k < last; ++k) {
        if (k != first) out.push_back(',');
        out.append(records[k - first]);
    }
    out.append("]\"");
    return {Outcome::done, cut_of(last, found.total)};
}

// Copies only the page, under the auctions lock.
Called list_auctions_page(SentinelEngine& engine, const Arguments& arguments, std::string& out) {
    const Page page = Page::of(arguments);
    json listed = json::array();
    std::size_t total = 0;
    std::size_t last = 0;
    {
        const Locked<BankAuction> rows = engine.auctions->lock();
        total = rows->size();
        std::string escaped;
        last = page_end(page.first(total), page.last(total), [&](std::size_t k) {
            escaped.clear();
            json_text::append_string(escaped, json_text::compact(to_value((*rows)[k])));
            return escaped.size();
        });
        for (std::size_t k = page.first(total); k < last; ++k) listed.push_back(to_value((*rows)[k]));
    }
    return {written(out, listed), cut_of(last, total)};
}

// The reconciliation's answer is a report of a file's size, not a page: it
// is cut by the same byte budget, its summary kept whole.
Called reconcile_files(const Arguments& arguments, std::string& out) {
    gst::ReconcileFiles request;
    request.format = gst::ReportFormat::json;
    request.most_bytes = kMaxPageBytes;
    for (const auto& [name, path] : {std::pair{"books_path", &request.books}, std::pair{"gstr2b_path", &request.gstr2b}}) {
        const json* value = arguments.member(name);
        if (value == nullptr || !value->is_string()) {
            return {failure(out, fmt::format("Argument '{}' must be a string: the file's path", name)), std::nullopt};
        }
        *path = value->get<std::string>();
    }
    if (const json* value = arguments.member("tolerance")) {
        // Read from the number's shortest text, so that 0.1 is ten paise.
        const auto paise = value->is_number() ? gst::read_paise(json_text::plain_shortest(value->get<double>()))
                                              : std::nullopt;
        if (!paise || *paise < 0) {
            return {failure(out, "Argument 'tolerance' must be a number of rupees, 0 or more"), std::nullopt};
        }
        request.settings.tolerance = *paise;
    }
    if (arguments.member("date_window") != nullptr) {
        const auto days = paging_argument(arguments, "date_window");
        if (!days || *days > 3660) {
            return {failure(out, "Argument 'date_window' must be a whole number of days from 0 to 3660"), std::nullopt};
        }
        request.settings.date_window = static_cast<int>(*days);
    }
    auto report = gst::reconcile_files(request);
    if (!report) {
        std::string message;
        for (const Error& fault : report.error()) message += (message.empty() ? "" : "\n") + fault.message;
        return {failure(out, std::move(message)), std::nullopt};
    }
    return {written_text(out, *report), std::nullopt};
}

Called run_tool(SentinelEngine& engine, std::string_view name, const Arguments& arguments, std::string& out) {
    if (name == "tender_search") return search(engine, arguments, out);
    if (name == "tender_list_auctions") return list_auctions_page(engine, arguments, out);
    if (name == "tender_dispatch_whatsapp") {
        // A phone of another type reads as absent, the empty recipient; an
        // audit log would keep that alert as sent to nobody.
        const json* phone = arguments.member("phone");
        if (engine.audit_log && phone != nullptr && !phone->is_string()) {
            return {failure(out, "Argument 'phone' must be a string: the audit log records the alert's recipient"),
                    std::nullopt};
        }
        auto result =
            dispatch_alert(engine, text_argument(arguments, "tender_id"), text_argument(arguments, "phone"));
        if (!result) return {failure(out, std::move(result.error().message)), std::nullopt};
        return {written_text(out, value_text(*result)), std::nullopt};
    }
    if (name == "tender_reconcile_gst") {
        return {written_text(out, value_text(reconcile_gst(
                                      count_argument(arguments, "invoice_count", kDefaultInvoiceCount)))),
                std::nullopt};
    }
    if (name == "gst_reconcile_files") return reconcile_files(arguments, out);
    return {failure(out, fmt::format("Tool '{}' not found", name)), std::nullopt};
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

void append_call_result(SentinelEngine& engine, std::string_view tool, const Arguments& arguments, std::string& out) {
    // Members in byte order, as the JSON writer puts them: content, isError;
    // text, type.
    out.append(R"({"content":[{"text":)");
    const Called called = run_tool(engine, tool, arguments, out);
    out.append(R"(,"type":"text"})");
    if (called.cut) {
        // A list cut short says where the next page starts, in a second item.
        out.append(fmt::format(R"(,{{"text":"{{\"next_offset\":{},\"total\":{}}}","type":"text"}})",
                               called.cut->next_offset, called.cut->total));
    }
    out.push_back(']');
    if (called.outcome == Outcome::failed) out.append(R"(,"isError":true)");
    out.push_back('}');
}

}  // namespace quillon::mcp
