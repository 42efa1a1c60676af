/*
 * Tallies what was left out or left unknown while records were read, and words the tallies as one
 * line. Counts come in singly or by adding another set of notes; both ways go through one helper,
 * so a currency keeps a single entry.
 */
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "engine/catalogue/record_reader.hpp"
#include "text/visible.hpp"

namespace quillon {

namespace {

void count_foreign_values(std::vector<std::pair<std::string, std::uint64_t>>& counted, std::string_view currency,
                          std::uint64_t count) {
    // Names are compared byte for byte, so "MXN" and "mxn" are counted apart.
    const auto known =
        std::find_if(counted.begin(), counted.end(), [&](const auto& one) { return one.first == currency; });
    if (known != counted.end()) {
        known->second += count;
    } else {
        counted.emplace_back(std::string(currency), count);
    }
}

}  // namespace

void ReadNotes::count_foreign_value(std::string_view currency) { count_foreign_values(foreign_values, currency, 1); }

void ReadNotes::add(const ReadNotes& other) {
    releases_without_tender += other.releases_without_tender;
    // Currencies new to these notes go at the end in the other's order, so adding parts in file
    // order keeps the order first met.
    for (const auto& [currency, count] : other.foreign_values) count_foreign_values(foreign_values, currency, count);
    values_not_given += other.values_not_given;
    closing_dates_not_given += other.closing_dates_not_given;
    closing_dates_unreadable += other.closing_dates_unreadable;
}

// A new count needs a term here, in add() and in text().
bool ReadNotes::empty() const {
    return releases_without_tender == 0 && foreign_values.empty() && values_not_given == 0 &&
           closing_dates_not_given == 0 && closing_dates_unreadable == 0;
}

std::string ReadNotes::text() const {
    std::string out;
    const auto say = [&](std::uint64_t count, std::string_view one, std::string_view many) {
        // A zero count adds no separator either, so empty notes give an empty string.
        if (count == 0) return;
        if (!out.empty()) out += "; ";
        // One value not given and 3 unreadable dates give "1 value not given; 3 closing dates
        // unreadable".
        out += fmt::format("{} {}", count, count == 1 ? one : many);
    };
    say(releases_without_tender, "release holds no tender", "releases hold no tender");
    for (const auto& [currency, count] : foreign_values) {
        const std::string shown = visible(currency);
        say(count, fmt::format("value in {} left unknown", shown), fmt::format("values in {} left unknown", shown));
    }
    say(values_not_given, "value not given", "values not given");
    say(closing_dates_not_given, "closing date not given", "closing dates not given");
    say(closing_dates_unreadable, "closing date unreadable", "closing dates unreadable");
    return out;
}

}  // namespace quillon
