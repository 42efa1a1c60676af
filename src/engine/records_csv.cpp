/*
 * Writes tenders as CSV by walking one field list for both header and rows, which keeps their
 * columns in step. The type of each field picks the append_field overload that writes it.
 */
#include "engine/records_csv.hpp"

#include <concepts>
#include <optional>
#include <string_view>
#include <tuple>

#include "engine/core/record_fields.hpp"
#include "text/json_write.hpp"

namespace quillon {
namespace {

// Text without special characters goes out as it is; a"b becomes "a""b".
void append_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void append_field(std::string& out, double amount) { json_text::append_double(out, amount); }

// What a tender does not know is an empty field.
void append_field(std::string& out, const std::optional<double>& amount) {
    if (amount) append_field(out, *amount);
}
// An absent text and an empty one both come out as an empty field.
template <std::same_as<OptionalText> Field>
void append_field(std::string& out, const Field& text) {
    if (text) append_field(out, text->view());
}

}  // namespace

void append_csv_header(std::string& out, const Tender* record) {
    bool first = true;
    std::apply(
        [&](const auto&... field) {
            ((out.append(first ? "" : ","), out.append(field.name), first = false), ...);
        },
        fields_of(record));
    out.push_back('\n');
}

void append_csv_row(std::string& out, const Tender& tender) {
    // The comma goes before each field but the first, even when the field is empty, so later
    // columns never shift.
    bool first = true;
    std::apply(
        [&](const auto&... field) {
            ((out.append(first ? "" : ","), append_field(out, tender.*field.member), first = false), ...);
        },
        fields_of(&tender));
    out.push_back('\n');
}

}  // namespace quillon
