#pragma once
// The fields of the catalogue records that leave or enter the program as
// text, each named once: the JSON forms (records_json.cpp), the catalogue
// file readers and the CSV writer all walk these lists, so a new field is
// added here once and every form has it.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "engine/core/records.hpp"

namespace quillon {

template <class Record, class Value>
struct Field {
    std::string_view name;
    Value Record::*member;
};
// Spelled out for compilers without deduction for aggregates (clang before 17
// builds the fuzz targets).
template <class Record, class Value>
Field(std::string_view, Value Record::*) -> Field<Record, Value>;

// Whether a field holds text that every record has.
template <class Value>
inline constexpr bool kIsText = std::is_same_v<Value, std::string> || std::is_same_v<Value, Text>;
// Whether a field holds text that a record may lack (a tender's closing date).
template <class Value>
inline constexpr bool kIsOptionalText = std::is_same_v<Value, OptionalText>;
// The other fields hold money: a double, or a std::optional<double> that a record may lack.
template <class Value>
inline constexpr bool kIsOptionalMoney = std::is_same_v<Value, std::optional<double>>;

// Every key is its member's name, so each field is named once: the macro
// makes the key from the member. A field list needs `Record` in scope.
#define QUILLON_FIELD(member) Field{#member, &Record::member}

// One list per record, in the direct form's order (the declaration order).
constexpr auto fields_of(const Tender*) {
    using Record = Tender;
    return std::tuple{QUILLON_FIELD(tender_id), QUILLON_FIELD(title), QUILLON_FIELD(ministry_dept),
                      QUILLON_FIELD(estimated_value_inr), QUILLON_FIELD(emd_amount_inr), QUILLON_FIELD(bid_end_date),
                      QUILLON_FIELD(category), QUILLON_FIELD(location), QUILLON_FIELD(portal),
                      QUILLON_FIELD(verified_hash)};
}

constexpr auto fields_of(const BankAuction*) {
    using Record = BankAuction;
    return std::tuple{QUILLON_FIELD(property_id), QUILLON_FIELD(bank_name), QUILLON_FIELD(asset_type),
                      QUILLON_FIELD(reserve_price_inr), QUILLON_FIELD(emd_inr), QUILLON_FIELD(auction_date),
                      QUILLON_FIELD(city), QUILLON_FIELD(discount_vs_market)};
}

// The number of fields of a record type.
template <class Record>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(fields_of(static_cast<const Record*>(nullptr)))>;

}  // namespace quillon
