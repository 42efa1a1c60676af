// What the two catalogue file fuzz targets share: read one file's bytes whole
// and in pieces, and hold the readers to their contract. However the file is
// cut, the records and faults are the same; a fault names the file; every
// kept record has what the formats promise (UTF-8 texts of at most 64 KiB, a
// non-empty id, finite money that is not negative).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/csv.hpp"
#include "engine/catalogue/jsonl.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/core/text_arena.hpp"
#include "engine/records_json.hpp"
#include "text/utf8.hpp"

namespace catalogue_fuzz {

inline void require(bool holds, const char* what) {
    if (!holds) {
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

// The outcome as one text: the records' JSON, or the faults.
inline std::string read(std::string_view name, std::string_view bytes, std::size_t piece) {
    using namespace quillon;
    CatalogueBuilder builder;
    builder.begin_file(std::string(name));
    const auto reader = make_reader(*catalogue_format(name), builder);
    bool going = true;
    for (std::size_t at = 0; going && at < bytes.size(); at += piece) going = reader->feed(bytes.substr(at, piece));
    if (going) reader->finish();
    builder.end_file();
    auto loaded = builder.finish();
    std::string out;
    if (!loaded) {
        require(!loaded.error().empty() && loaded.error().size() <= kMaxFaults, "1 to 20 faults");
        for (const Error& fault : loaded.error()) {
            require(fault.message.starts_with(std::string(name) + ":"), "a fault names the file");
            out += fault.message + "\n";
        }
        return out;
    }
    const auto text_ok = [](std::string_view text) { return is_valid_utf8(text) && text.size() <= kMaxFieldBytes; };
    const auto money_ok = [](double amount) { return std::isfinite(amount) && amount >= 0.0 && !std::signbit(amount); };
    for (const Tender& t : loaded->tenders) {
        require(!t.tender_id.empty(), "a tender has an id");
        require(text_ok(t.tender_id) && text_ok(t.title) && text_ok(t.ministry_dept) && text_ok(t.bid_end_date) &&
                    text_ok(t.category) && text_ok(t.location) && text_ok(t.portal) && text_ok(t.verified_hash),
                "tender texts are UTF-8 of at most 64 KiB");
        require(money_ok(t.estimated_value_inr) && money_ok(t.emd_amount_inr), "tender money is finite, not negative");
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

// What a JSON Lines reader makes of one line, as one text.
inline std::string line_outcome(quillon::JsonLineReader& reader, std::string_view line, bool first,
                                quillon::TextArena* arena) {
    using quillon::JsonLineReader;
    std::string out;
    switch (reader.read(line, first, arena)) {
        case JsonLineReader::Read::blank: return "blank";
        case JsonLineReader::Read::fault: return "fault: " + reader.fault;
        case JsonLineReader::Read::tender: quillon::append_direct(out, reader.tender); return out;
        case JsonLineReader::Read::auction: quillon::append_direct(out, reader.auction); return out;
    }
    return out;
}

// The quick load's line scan gives each line what the full reader gives it.
inline void check_line_scan(std::string_view bytes) {
    quillon::JsonLineReader scanning;
    quillon::JsonLineReader full(false);
    quillon::TextArena arena;
    bool first = true;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        require(line_outcome(scanning, line, first, &arena) == line_outcome(full, line, first, nullptr),
                "the line scan reads a line as the full reader does");
        first = false;
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
}

// The quick load's CSV row reader, over the file whole, gives the records the
// plain reader gives a file without faults, and faults a row only where the
// plain reader finds a fault too.
inline void check_row_reader(std::string_view name, std::string_view bytes, const std::string& plain) {
    using quillon::CsvRowReader;
    const bool plain_faults = plain.starts_with(std::string(name) + ":");
    CsvRowReader header_reader;
    std::string_view rest = bytes;
    const CsvRowReader::Read header = header_reader.header(rest, true);
    if (header != CsvRowReader::Read::record) {
        require(plain_faults, "a header the row reader refuses is a fault");
        return;
    }
    CsvRowReader rows(header_reader.layout());
    quillon::TextArena arena;
    std::string tenders;
    std::string auctions;
    while (!rest.empty()) {
        const CsvRowReader::Read read = rows.row(rest, true, arena);
        require(read != CsvRowReader::Read::more, "a row at the end of the bytes is whole");
        if (read == CsvRowReader::Read::fault) {
            require(plain_faults, "a row the row reader refuses is a fault");
            return;
        }
        if (read != CsvRowReader::Read::record) continue;
        if (rows.layout().kind == quillon::CsvLayout::Kind::tenders) {
            quillon::append_direct(tenders, rows.tender);
            tenders.push_back('\n');
        } else {
            quillon::append_direct(auctions, rows.auction);
            auctions.push_back('\n');
        }
    }
    if (!plain_faults) require(tenders + auctions == plain, "the row reader gives the plain reader's records");
}

inline void check(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string whole = read(name, bytes, bytes.size() + 1);
    require(read(name, bytes, 1) == whole, "byte by byte reads as whole");
    require(read(name, bytes, 7) == whole, "seven bytes a piece reads as whole");
    if (name.ends_with(".jsonl")) check_line_scan(bytes);
    if (name.ends_with(".csv")) check_row_reader(name, bytes, whole);
}

}  // namespace catalogue_fuzz
