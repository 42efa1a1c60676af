#pragma once
// The checks that every catalogue format makes of a record's fields, in one
// place, so that a record reads the same from any format: every field of the
// kind present, texts of at most kMaxFieldBytes, the id not empty, money
// finite and not negative (-0 reads as 0). How a format finds a field, and
// what it says of one it cannot find or of the wrong type, is the format's.
// UTF-8 is the reader's to check, over a record's bytes at once.
#include <array>
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "engine/catalogue/load.hpp"
#include "engine/core/record_fields.hpp"
#include "engine/core/text_arena.hpp"
#include "text/utf8.hpp"
#include "text/visible.hpp"

namespace quillon {

inline std::string_view record_id(const Tender& tender) { return tender.tender_id; }
// An id as ids are compared for repeats: without the white space around it,
// which a spreadsheet leaves where nobody sees it.
inline std::string_view compared_id(std::string_view id) {
    const std::size_t first = id.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return id.substr(first, id.find_last_not_of(" \t") - first + 1);
}
inline std::string_view record_id(const BankAuction& auction) { return auction.property_id; }
constexpr std::string_view id_name(const Tender*) { return "tender_id"; }
constexpr std::string_view id_name(const BankAuction*) { return "property_id"; }

// A record's field names, its id first.
template <class Record>
constexpr std::array<std::string_view, kFieldCount<Record>> field_names() {
    std::array<std::string_view, kFieldCount<Record>> names{};
    std::size_t i = 0;
    std::apply([&](const auto&... field) { ((names[i++] = field.name), ...); },
               fields_of(static_cast<const Record*>(nullptr)));
    return names;
}

// How much of a long value a fault shows.
inline constexpr std::size_t kShownBytes = 40;

// A value as a fault shows it: printable, and no more than `limit` bytes of a long one.
inline std::string shown(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return visible(text);
    return visible(to_valid_utf8(text.substr(0, limit))) + "...";
}

// An amount a format found: its value, and its text as written when the
// format's faults show it (empty when they do not). Not `known`: the record
// states that it does not know it (an empty field, a null), which a tender
// may do and a bank auction may not.
struct FoundMoney {
    double value = 0.0;
    std::string_view written;
    bool known = true;
};

// Builds `record` from what a format finds of its fields, or says what is
// wrong with the first field that has a fault. `find` is called for each
// field in turn as find.text(i, name) -> std::expected<std::string_view,
// std::string>, find.maybe_text(i, name) -> std::expected<std::optional<
// std::string_view>, std::string> (for a text a record may lack) or
// find.money(i, name) -> std::expected<FoundMoney, std::string>, i counting
// from the id at 0. Texts are copied (into `arena`
// when one is given, else each into its own block): what `find` points into
// is the reader's to keep.
template <class Record, class Find>
std::optional<std::string> build_record(Record& record, TextArena* arena, Find& find) {
    std::optional<std::string> fault;
    std::size_t i = 0;
    const auto take = [&](const auto& field) {
        const std::size_t at = i++;
        if (fault) return;
        using Value = std::remove_cvref_t<decltype(record.*field.member)>;
        if constexpr (kIsText<Value>) {
            const std::expected<std::string_view, std::string> text = find.text(at, field.name);
            if (!text) {
                fault = text.error();
            } else if (text->size() > kMaxFieldBytes) {
                fault = fmt::format("\"{}\" is longer than 64 KiB", field.name);
            } else if (at == 0 && text->empty()) {
                fault = fmt::format("\"{}\" is empty", field.name);
            } else {
                record.*field.member = text_value<Value>(*text, arena, at == 0);
            }
        } else if constexpr (kIsOptionalText<Value>) {
            const std::expected<std::optional<std::string_view>, std::string> text = find.maybe_text(at, field.name);
            if (!text) {
                fault = text.error();
            } else if (*text && (*text)->size() > kMaxFieldBytes) {
                fault = fmt::format("\"{}\" is longer than 64 KiB", field.name);
            } else if (*text) {
                record.*field.member = OptionalText(text_value<Text>(**text, arena, false));
            } else {
                record.*field.member = std::nullopt;
            }
        } else {
            const std::expected<FoundMoney, std::string> money = find.money(at, field.name);
            const auto as_written = [&] {
                if (money->written.empty()) return std::string();
                return fmt::format(": \"{}\"", shown(money->written, kShownBytes));
            };
            if (!money) {
                fault = money.error();
            } else if (!money->known) {
                if constexpr (kIsOptionalMoney<Value>) {
                    record.*field.member = std::nullopt;
                } else {
                    fault = fmt::format("\"{}\" is empty", field.name);
                }
            } else if (!std::isfinite(money->value)) {
                fault = fmt::format("\"{}\" is too large{}", field.name, as_written());
            } else if (std::signbit(money->value) && money->value != 0.0) {
                fault = fmt::format("\"{}\" is negative{}", field.name, as_written());
            } else {
                record.*field.member = money->value + 0.0;  // -0 reads as 0
            }
        }
    };
    std::apply([&](const auto&... field) { (take(field), ...); }, fields_of(&record));
    return fault;
}

}  // namespace quillon
