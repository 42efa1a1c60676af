#include "engine/catalogue/csv.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/core/record_fields.hpp"
#include "engine/core/text_arena.hpp"
#include "text/byte_scan.hpp"
#include "text/utf8.hpp"
#include "text/visible.hpp"

namespace quillon {
namespace {

// The bytes that end a run of an unquoted field.
constexpr auto kEndsUnquoted = [] {
    std::array<bool, 256> ends{};
    for (const char c : {',', '"', '\r', '\n'}) ends[static_cast<unsigned char>(c)] = true;
    return ends;
}();

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool CsvParser::stop(std::string_view what) {
    rows_.fault(row_line_, what);
    stopped_ = true;
    return false;
}

bool CsvParser::end_row() {
    state_ = State::row_start;
    if (!rows_.row(fields_, row_line_)) stopped_ = true;
    return !stopped_;
}

bool CsvParser::feed(std::string_view bytes) {
    if (stopped_) return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        switch (state_) {
            case State::row_start:
                row_line_ = line_;
                fields_.clear();
                if (*p == '\n') {  // a blank row
                    ++line_;
                    ++p;
                } else if (*p == '\r') {
                    state_ = State::after_cr;
                    ++p;
                } else {
                    state_ = State::field_start;
                }
                break;
            case State::field_start:
                fields_.emplace_back();
                if (*p == '"') {
                    state_ = State::quoted;
                    ++p;
                } else {
                    state_ = State::unquoted;
                }
                break;
            case State::unquoted: {
                const char* run = p;
                while (run != end && !kEndsUnquoted[static_cast<unsigned char>(*run)]) ++run;
                fields_.back().append(p, run);
                p = run;
                if (p == end) break;
                const char c = *p++;
                if (c == ',') {
                    state_ = State::field_start;
                } else if (c == '\n') {
                    ++line_;
                    if (!end_row()) return false;
                } else if (c == '\r') {
                    state_ = State::after_cr;
                } else {
                    return stop("a quote inside a field that does not start with one");
                }
                break;
            }
            case State::quoted: {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                const char* run_end = quote != nullptr ? quote : end;
                for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(run_end - q)))) != nullptr; ++q) {
                    ++line_;
                }
                fields_.back().append(p, run_end);
                p = run_end;
                if (quote != nullptr) {
                    state_ = State::quote_in_quoted;
                    ++p;
                }
                break;
            }
            case State::quote_in_quoted: {
                const char c = *p++;
                if (c == '"') {
                    fields_.back().push_back('"');
                    state_ = State::quoted;
                } else if (c == ',') {
                    state_ = State::field_start;
                } else if (c == '\n') {
                    ++line_;
                    if (!end_row()) return false;
                } else if (c == '\r') {
                    state_ = State::after_cr;
                } else {
                    return stop("text after the closing quote of a field");
                }
                break;
            }
            case State::after_cr:
                if (*p != '\n') return stop("a CR outside quotes that no LF follows");
                ++line_;
                ++p;
                if (fields_.empty()) {
                    state_ = State::row_start;  // a blank row
                } else if (!end_row()) {
                    return false;
                }
                break;
        }
    }
    return true;
}

void CsvParser::finish() {
    if (stopped_) return;
    switch (state_) {
        case State::row_start: return;
        case State::field_start:  // after a comma that ended the file
            fields_.emplace_back();
            [[fallthrough]];
        case State::unquoted:
        case State::quote_in_quoted:
            (void)end_row();
            return;
        case State::quoted: (void)stop("a quoted field that the file ends inside"); return;
        case State::after_cr:
            if (!fields_.empty()) (void)end_row();
            return;
    }
}

CsvCatalogueReader::CsvCatalogueReader(CatalogueBuilder& into) : into_(into), parser_(*this) {}

bool CsvCatalogueReader::feed(std::string_view bytes) {
    if (!first_bytes_) return parser_.feed(bytes) && !into_.full();
    // The first three bytes may be a byte-order mark, whichever pieces they come in.
    held_.append(bytes);
    if (held_.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(held_)) return true;
    first_bytes_ = false;
    std::string_view start = held_;
    if (start.starts_with(kByteOrderMark)) start.remove_prefix(kByteOrderMark.size());
    const bool going = parser_.feed(start);
    held_ = std::string();
    return going && !into_.full();
}

void CsvCatalogueReader::finish() {
    if (first_bytes_) {
        first_bytes_ = false;
        if (held_ != kByteOrderMark) (void)parser_.feed(held_);
    }
    parser_.finish();
}

void CsvCatalogueReader::fault(std::uint64_t line, std::string_view what) { into_.fault(line, what); }

namespace {

constexpr std::string_view kNotUtf8 =
    "not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code page)";

// A value as a fault shows it: printable, and not the whole of a long one.
std::string shown(std::string_view text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return visible(text);
    return visible(to_valid_utf8(text.substr(0, kShown))) + "...";
}

// A plain decimal number, finite and not negative, or what is wrong with it.
std::optional<double> plain_amount(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    // Out of range: too small rounds to the nearest double, too large is not finite.
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(text).c_str(), nullptr);
    else if (ec != std::errc{}) return std::nullopt;
    return value;
}

template <class Record>
constexpr std::array<std::string_view, kFieldCount<Record>> field_names() {
    std::array<std::string_view, kFieldCount<Record>> names{};
    std::size_t i = 0;
    std::apply([&](const auto&... field) { ((names[i++] = field.name), ...); },
               fields_of(static_cast<const Record*>(nullptr)));
    return names;
}

// The header's layout from its names, or what is wrong with them.
template <class Names>
std::expected<CsvLayout, std::string> csv_layout(const Names& names) {
    std::unordered_set<std::string_view> seen;
    for (const std::string_view name : names) {
        if (!is_valid_utf8(name)) return std::unexpected(std::string(kNotUtf8));
        if (!seen.insert(name).second) return std::unexpected(fmt::format("the header names \"{}\" twice", shown(name)));
    }
    const bool tenders = seen.contains("tender_id");
    const bool auctions = seen.contains("property_id");
    if (tenders == auctions) {
        return std::unexpected(std::string(
            tenders ? "the header names both \"tender_id\" and \"property_id\": one kind of record a file"
                    : "the header names neither \"tender_id\" (tenders) nor \"property_id\" (bank auctions)"));
    }
    CsvLayout layout;
    layout.kind = tenders ? CsvLayout::Kind::tenders : CsvLayout::Kind::auctions;
    layout.width = names.size();
    const auto find_columns = [&](const auto& wanted) -> std::optional<std::string> {
        for (const std::string_view name : wanted) {
            std::size_t column = 0;
            while (column < names.size() && std::string_view(names[column]) != name) ++column;
            if (column == names.size()) return fmt::format("the header has no \"{}\" column", name);
            layout.columns.push_back(column);
        }
        return std::nullopt;
    };
    if (auto missing = tenders ? find_columns(field_names<Tender>()) : find_columns(field_names<BankAuction>())) {
        return std::unexpected(std::move(*missing));
    }
    return layout;
}

// The record of kind Record from a row's fields (UTF-8 already checked), or
// what is wrong with it.
template <class Record, class Fields>
std::optional<std::string> csv_record(const Fields& fields, const std::vector<std::size_t>& columns, Record& built,
                                      TextArena* arena) {
    std::optional<std::string> fault;
    std::size_t i = 0;
    const auto take = [&](const auto& field) {
        const bool is_id = i == 0;
        const std::string_view text = fields[columns[i++]];
        if (fault) return;
        using Value = std::remove_cvref_t<decltype(built.*field.member)>;
        if constexpr (kIsText<Value>) {
            if (text.size() > kMaxFieldBytes) {
                fault = fmt::format("\"{}\" is longer than 64 KiB", field.name);
            } else if (is_id && text.empty()) {
                fault = fmt::format("\"{}\" is empty", field.name);
            } else {
                // A copy: the row's bytes are the reader's to keep.
                built.*field.member = text_value<Value>(text, arena, is_id);
            }
        } else {
            const auto amount = plain_amount(text);
            if (!amount) {
                fault = fmt::format("\"{}\" is not a plain decimal number (no separators or currency sign): \"{}\"",
                                    field.name, shown(text));
            } else if (!std::isfinite(*amount)) {
                fault = fmt::format("\"{}\" is too large: \"{}\"", field.name, shown(text));
            } else if (std::signbit(*amount) && *amount != 0.0) {
                fault = fmt::format("\"{}\" is negative: \"{}\"", field.name, shown(text));
            } else {
                built.*field.member = *amount + 0.0;  // -0 reads as 0
            }
        }
    };
    std::apply([&](const auto&... field) { (take(field), ...); }, fields_of(&built));
    return fault;
}

}  // namespace

bool CsvCatalogueReader::row(std::vector<std::string>& fields, std::uint64_t line) {
    if (into_.full()) return false;
    if (!header_read_) {
        header_read_ = true;
        return header(fields, line);
    }
    if (fields.size() != layout_.width) {
        into_.fault(line, fmt::format("the row has {} fields; the header has {}", fields.size(), layout_.width));
        return !into_.full();
    }
    for (const std::string& field : fields) {
        if (!is_valid_utf8(field)) {
            into_.fault(line, kNotUtf8);
            return !into_.full();
        }
    }
    if (layout_.kind == CsvLayout::Kind::tenders) {
        record<Tender>(fields, line);
    } else {
        record<BankAuction>(fields, line);
    }
    return !into_.full();
}

bool CsvCatalogueReader::header(std::vector<std::string>& names, std::uint64_t line) {
    auto layout = csv_layout(names);
    if (!layout) {
        into_.fault(line, layout.error());
        return false;
    }
    layout_ = std::move(*layout);
    return true;
}

template <class Record>
void CsvCatalogueReader::record(std::vector<std::string>& fields, std::uint64_t line) {
    Record built;
    if (auto fault = csv_record(fields, layout_.columns, built, nullptr)) {
        into_.fault(line, *fault);
    } else {
        into_.add(std::move(built), line);
    }
}

CsvRowReader::Read CsvRowReader::fields(std::string_view& bytes, bool at_end) {
    fields_.clear();
    std::size_t unquoted = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Where a row ends: past its LF, or past a last row's end with the bytes.
    const auto row_ends = [&](const char* after) {
        bytes.remove_prefix(static_cast<std::size_t>(after - bytes.data()));
        return Read::record;
    };
    // After a CR outside quotes: the LF that must follow it.
    const auto after_cr = [&](const char* cr) {
        if (cr + 1 == end) return at_end ? row_ends(end) : Read::more;
        if (cr[1] != '\n') {
            fault = "a CR outside quotes that no LF follows";
            return Read::fault;
        }
        return row_ends(cr + 2);
    };
    if (p == end) return Read::more;
    if (*p == '\n') {
        bytes.remove_prefix(1);
        return Read::blank;
    }
    if (*p == '\r') {
        if (p + 1 == end) {
            if (!at_end) return Read::more;
            bytes.remove_prefix(1);
            return Read::blank;
        }
        if (p[1] != '\n') {
            fault = "a CR outside quotes that no LF follows";
            return Read::fault;
        }
        bytes.remove_prefix(2);
        return Read::blank;
    }
    for (;;) {
        // The start of a field.
        if (p == end) {  // after a comma that ended the file
            if (!at_end) return Read::more;
            fields_.emplace_back();
            return row_ends(end);
        }
        if (*p != '"') {
            const char* stop = byte_scan::find_first(
                p, end,
                [](std::uint64_t word) {
                    return byte_scan::equal_to(word, ',') | byte_scan::equal_to(word, '"') |
                           byte_scan::equal_to(word, '\r') | byte_scan::equal_to(word, '\n');
                },
                [](unsigned char c) { return kEndsUnquoted[c]; });
            fields_.emplace_back(p, static_cast<std::size_t>(stop - p));
            if (stop == end) return at_end ? row_ends(end) : Read::more;
            switch (*stop) {
                case ',': p = stop + 1; continue;
                case '\n': return row_ends(stop + 1);
                case '\r': return after_cr(stop);
                default: fault = "a quote inside a field that does not start with one"; return Read::fault;
            }
        }
        // A quoted field: its text runs to a quote that no second quote follows.
        const char* text = p + 1;
        const char* quote = text;
        bool doubled = false;
        for (;;) {
            quote = static_cast<const char*>(std::memchr(quote, '"', static_cast<std::size_t>(end - quote)));
            if (quote == nullptr) {
                if (!at_end) return Read::more;
                fault = "a quoted field that the file ends inside";
                return Read::fault;
            }
            if (quote + 1 != end && quote[1] == '"') {
                doubled = true;
                quote += 2;
                continue;
            }
            if (quote + 1 == end && !at_end) return Read::more;
            break;
        }
        std::string_view field(text, static_cast<std::size_t>(quote - text));
        if (doubled) {
            if (unquoted == unquoted_.size()) unquoted_.emplace_back();
            std::string& undone = unquoted_[unquoted++];
            undone.clear();
            for (std::size_t at = 0; at < field.size(); ++at) {
                undone.push_back(field[at]);
                if (field[at] == '"') ++at;
            }
            field = undone;
        }
        fields_.push_back(field);
        p = quote + 1;
        if (p == end) return row_ends(end);  // at_end: the last row
        switch (*p) {
            case ',': ++p; continue;
            case '\n': return row_ends(p + 1);
            case '\r': return after_cr(p);
            default: fault = "text after the closing quote of a field"; return Read::fault;
        }
    }
}

CsvRowReader::Read CsvRowReader::header(std::string_view& bytes, bool at_end) {
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
    } else if (!at_end && kByteOrderMark.starts_with(bytes)) {
        return Read::more;
    }
    for (;;) {
        const std::string_view before = bytes;
        const Read read = fields(bytes, at_end);
        if (read == Read::blank) continue;
        if (read != Read::record) {
            bytes = read == Read::more ? before : bytes;
            return read;
        }
        auto layout = csv_layout(fields_);
        if (!layout) {
            fault = std::move(layout.error());
            return Read::fault;
        }
        layout_ = std::move(*layout);
        return Read::record;
    }
}

CsvRowReader::Read CsvRowReader::row(std::string_view& bytes, bool at_end, TextArena& arena) {
    const std::string_view before = bytes;
    const Read read = fields(bytes, at_end);
    if (read == Read::more) {
        bytes = before;
        return read;
    }
    if (read != Read::record) return read;
    if (fields_.size() != layout_.width) {
        fault = fmt::format("the row has {} fields; the header has {}", fields_.size(), layout_.width);
        return Read::fault;
    }
    // Outside its fields a row is ASCII, so its bytes are valid exactly when its fields are.
    if (!is_valid_utf8(before.substr(0, before.size() - bytes.size()))) {
        fault = kNotUtf8;
        return Read::fault;
    }
    std::optional<std::string> why;
    if (layout_.kind == CsvLayout::Kind::tenders) {
        tender = Tender();
        why = csv_record(fields_, layout_.columns, tender, &arena);
    } else {
        auction = BankAuction();
        why = csv_record(fields_, layout_.columns, auction, &arena);
    }
    if (why) {
        fault = std::move(*why);
        return Read::fault;
    }
    return Read::record;
}

}  // namespace quillon
