// What the two catalogue file fuzz targets share: read one file's bytes whole
// and in pieces (read_catalogue_bytes), and hold the readers to their
// contract. However the file is cut, the records and faults are the same; a fault names the file; every
// kept record has what the formats promise (UTF-8 texts of at most 64 KiB, a
// non-empty id, finite money that is not negative).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/jsonl.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/core/text_arena.hpp"
#include "engine/records_json.hpp"
#include "support/catalogue_reading.hpp"
#include "text/utf8.hpp"

namespace catalogue_fuzz {

inline void require(bool holds, const char* what) {
    if (!holds) {
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

// The outcome as one text: the records' JSON, or the faults.
inline std::string read(std::string_view name, std::string_view bytes, std::size_t piece,
                        const quillon::ReaderOptions& options) {
    using namespace quillon;
    auto loaded = read_catalogue_bytes({{std::string(name), bytes}}, piece, options);
    std::string out;
    if (!loaded) {
        const std::vector<Error>& faults = loaded.error();
        require(!faults.empty() && faults.size() <= kMaxFaults + 1, "1 to 20 faults, and a count of the rest");
        for (std::size_t i = 0; i < faults.size(); ++i) {
            const bool count_of_rest = i == kMaxFaults;
            require(count_of_rest ? faults[i].message.ends_with(" not shown")
                                  : faults[i].message.starts_with(std::string(name) + ":"),
                    "a fault names the file; past the twentieth, one line counts the rest");
            out += faults[i].message + "\n";
        }
        return out;
    }
    const auto text_ok = [](std::string_view text) { return is_valid_utf8(text) && text.size() <= kMaxFieldBytes; };
    const auto money_ok = [](double amount) { return std::isfinite(amount) && amount >= 0.0 && !std::signbit(amount); };
    // What a tender does not know is no fault of its money.
    const auto maybe_money_ok = [&](const std::optional<double>& amount) { return !amount || money_ok(*amount); };
    for (const Tender& t : loaded->tenders) {
        require(!t.tender_id.empty(), "a tender has an id");
        require(text_ok(t.tender_id) && text_ok(t.title) && text_ok(t.ministry_dept) && text_ok(*t.bid_end_date) &&
                    text_ok(t.category) && text_ok(t.location) && text_ok(t.portal) && text_ok(t.verified_hash),
                "tender texts are UTF-8 of at most 64 KiB");
        require(maybe_money_ok(t.estimated_value_inr) && maybe_money_ok(t.emd_amount_inr),
                "tender money is unknown or finite, not negative");
        append_direct(out, t);
        out.push_back('\n');
    }
    for (const BankAuction& a : loaded->auctions) {
        require(!a.property_id.empty(), "an auction has an id");
        require(money_ok(a.reserve_price_inr) && money_ok(a.emd_inr), "auction money is finite, not negative");
        append_direct(out, a);
        out.push_back('\n');
    }
    return out;
}

// The quick load's line scan gives each line what the full reader gives it.
inline void check_line_scan(std::string_view bytes) {
    const auto scanning = quillon::make_json_lines_reader();
    const auto full = quillon::make_json_lines_reader(false);
    quillon::TextArena arena;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        require(quillon::testing_support::record_outcome(*scanning, line, &arena) ==
                    quillon::testing_support::record_outcome(*full, line, nullptr),
                "the line scan reads a line as the full reader does");
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
}

inline void check(std::string_view name, const std::uint8_t* data, std::size_t size,
                  const quillon::ReaderOptions& options = {}) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string whole = read(name, bytes, bytes.size() + 1, options);
    require(read(name, bytes, 1, options) == whole, "byte by byte reads as whole");
    require(read(name, bytes, 7, options) == whole, "seven bytes a piece reads as whole");
    if (name.ends_with(".jsonl")) check_line_scan(bytes);
}

}  // namespace catalogue_fuzz
