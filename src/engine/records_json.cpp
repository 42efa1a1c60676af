/*
 * Writes records and results as JSON in two forms, both driven by the field list that fields_of()
 * gives for the record type. The direct form keeps the order of the list; the value form orders
 * members by name, either as text straight from the record or as a nlohmann object. Overloads of
 * append_json and json_value choose how each field type is written. Escaped value texts of tenders
 * are kept on the engine, within a byte budget, so that repeated requests need not write them
 * again.
 */
#include "engine/records_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <concepts>
#include <optional>
#include <utility>
#include <string_view>
#include <tuple>

#include "engine/core/record_fields.hpp"
#include "text/json_write.hpp"

namespace quillon {
namespace {

// The catalogue records' lists are in record_fields.hpp; these two are
// results', which only this file writes.
constexpr auto fields_of(const DispatchResult*) {
    using Record = DispatchResult;
    // The receipt is not in this list, so the generic forms leave it out; value_text() appends its
    // members by hand.
    return std::tuple{QUILLON_FIELD(status), QUILLON_FIELD(tender_id), QUILLON_FIELD(estimated_value_inr),
                      QUILLON_FIELD(recipient), QUILLON_FIELD(merkle_audit_hash), QUILLON_FIELD(timestamp),
                      QUILLON_FIELD(latency_microseconds)};
}

constexpr auto fields_of(const Reconciliation*) {
    using Record = Reconciliation;
    return std::tuple{QUILLON_FIELD(status), QUILLON_FIELD(audit_compliance), QUILLON_FIELD(total_purchases_scanned),
                      QUILLON_FIELD(exact_matched_itc), QUILLON_FIELD(mismatch_count),
                      QUILLON_FIELD(reconciliation_time_ms)};
}

#undef QUILLON_FIELD

void append_json(std::string& out, std::string_view text) { json_text::append_string(out, text); }
void append_json(std::string& out, double number) { json_text::append_double(out, number); }
// What a tender does not know is null.
template <class Value>
void append_json(std::string& out, const std::optional<Value>& value) {
    // The inner call picks the overload for the held type, so a type put in an optional needs an
    // append_json of its own.
    if (value) {
        append_json(out, *value);
    } else {
        out.append("null");
    }
}
// Only for the field itself: the texts that convert to one take the overloads above.
template <std::same_as<OptionalText> Field>
void append_json(std::string& out, const Field& text) {
    if (text) {
        append_json(out, text->view());
    } else {
        out.append("null");
    }
}
void append_json(std::string& out, std::uint64_t number) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    (void)ec;  // 24 bytes hold any 64-bit value
    out.append(digits.data(), end);
}

template <class Record>
void append_direct_form(std::string& out, const Record& record) {
    out.push_back('{');
    bool first = true;
    const auto member = [&](const auto& field) {
        if (!first) out.push_back(',');
        first = false;
        json_text::append_string(out, field.name);
        out.push_back(':');
        append_json(out, record.*field.member);
    };
    // The fold over the comma operator runs from left to right, so the members come out in the
    // order of the list.
    std::apply([&](const auto&... field) { (member(field), ...); }, fields_of(&record));
    out.push_back('}');
}

// Takes the types nlohmann converts by itself. Text and the optional types have overloads below,
// where an absent value becomes null.
template <class Value>
nlohmann::json json_value(const Value& value) {
    return value;
}
nlohmann::json json_value(const Text& text) { return text.view(); }
template <std::same_as<OptionalText> Field>
nlohmann::json json_value(const Field& text) {
    return text ? json_value(*text) : nlohmann::json(nullptr);
}
template <class Value>
nlohmann::json json_value(const std::optional<Value>& value) {
    return value ? json_value(*value) : nlohmann::json(nullptr);
}

template <class Record>
nlohmann::json value_form(const Record& record) {
    // The object sorts its members by name, so the order of the field list has no effect on the
    // result.
    nlohmann::json value = nlohmann::json::object();
    std::apply([&](const auto&... field) { ((value[std::string(field.name)] = json_value(record.*field.member)), ...); },
               fields_of(&record));
    return value;
}

// The value form written straight from the record: members in the byte
// order of their names, which is the order the generic object gives them,
// without building that object. The order is worked out once per record type.
template <class Record>
void append_value_form(std::string& out, const Record& record) {
    // Pairs each field name with its place in the list, sorted by name. For Reconciliation the
    // first two entries are audit_compliance with index 1 and exact_matched_itc with index 3. The
    // static lasts as long as the program and holds views, so the characters of the names must
    // last as long.
    static const std::vector<std::pair<std::string_view, std::size_t>> order = [] {
        std::vector<std::pair<std::string_view, std::size_t>> names;
        std::size_t index = 0;
        std::apply([&](const auto&... field) { (names.emplace_back(field.name, index++), ...); },
                   fields_of(static_cast<const Record*>(nullptr)));
        std::sort(names.begin(), names.end());
        return names;
    }();
    out.push_back('{');
    bool first = true;
    for (const auto& [name, index] : order) {
        if (!first) out.push_back(',');
        first = false;
        json_text::append_string(out, name);
        out.push_back(':');
        // The fields differ in type, so the tuple cannot be indexed with a run-time number. The
        // fold visits every field and writes only the one whose position matches; seven fields
        // make 49 cheap comparisons in all.
        std::size_t at = 0;
        std::apply([&](const auto&... field) { ((at++ == index ? append_json(out, record.*field.member) : void()), ...); },
                   fields_of(&record));
    }
    out.push_back('}');
}

template <class Row>
std::string list_of(const std::vector<Row>& rows) {
    std::string out;
    // Room for 400 bytes a row plus the two brackets. It is only an estimate: longer rows make the
    // string grow.
    out.reserve(rows.size() * 400 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_direct_form(out, rows[i]);
    }
    out.push_back(']');
    return out;
}

}  // namespace

void append_direct(std::string& out, const Tender& tender) { append_direct_form(out, tender); }
void append_direct(std::string& out, const BankAuction& auction) { append_direct_form(out, auction); }
void append_value(std::string& out, const Tender& tender) { append_value_form(out, tender); }

// The store is keyed by position alone, so an entry is right only while that position holds the
// same, unchanged tender. Nothing in this function drops entries.
std::string escaped_value(SentinelEngine& engine, const Locked<Tender>& rows, std::size_t position) {
    SentinelEngine::Kept& kept = engine.kept;
    if (const auto found = kept.escaped_values.find(position); found != kept.escaped_values.end()) return found->second;
    std::string value;
    append_value_form(value, (*rows)[position]);
    std::string escaped;
    escaped.reserve(value.size() + 16);
    json_text::append_string(escaped, value);
    // append_string puts quotes around its text. They are taken off so that the result can be
    // placed inside a longer JSON string: {"a":1} comes back as {\"a\":1}.
    escaped.pop_back();
    escaped.erase(0, 1);
    // A text that would pass the budget is returned but not kept, and a shorter one may still fit
    // later. Only the bytes of the texts are counted, not what the map itself takes.
    if (kept.escaped_value_bytes + escaped.size() <= kKeptValueBytes) {
        kept.escaped_value_bytes += escaped.size();
        kept.escaped_values.emplace(position, escaped);
    }
    return escaped;
}

std::string direct_list(const std::vector<Tender>& tenders) { return list_of(tenders); }
std::string direct_list(const std::vector<BankAuction>& auctions) { return list_of(auctions); }

nlohmann::json to_value(const Tender& tender) { return value_form(tender); }

nlohmann::json to_value(const BankAuction& auction) { return value_form(auction); }
nlohmann::json to_value(const DispatchResult& result) { return value_form(result); }

std::string value_text(const DispatchResult& result) {
    std::string out;
    out.reserve(420);
    append_value_form(out, result);
    // The added members can start with a comma because the seven listed fields are always written
    // before them. They follow the sorted members, so with a receipt the whole text is no longer
    // in order of name.
    if (const auto& receipt = result.receipt) {
        out.pop_back();  // the "}"
        out.append(R"(,"seq":)");
        append_json(out, receipt->seq);
        out.append(R"(,"entry_hash":)");
        append_json(out, receipt->entry_hash);
        out.push_back('}');
    }
    return out;
}

std::string value_text(const Reconciliation& reconciliation) {
    std::string out;
    append_value_form(out, reconciliation);
    return out;
}
// The same members as value_text() gives for a reconciliation, as an object to build on instead of
// finished text.
nlohmann::json to_value(const Reconciliation& reconciliation) { return value_form(reconciliation); }

}  // namespace quillon
