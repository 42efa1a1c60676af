#include "engine/catalogue/csv.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/fields.hpp"
#include "text/byte_scan.hpp"
#include "text/utf8.hpp"

namespace quillon {
namespace {

// The bytes that end a run of an unquoted field.
constexpr auto kEndsUnquoted = [] {
    std::array<bool, 256> ends{};
    for (const char c : {',', '"', '\r', '\n'}) ends[static_cast<unsigned char>(c)] = true;
    return ends;
}();

constexpr std::string_view kBareCr = "a CR outside quotes that no LF follows";
constexpr std::string_view kNotUtf8 =
    "not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code page)";

}  // namespace

CsvRowSplitter::Split CsvRowSplitter::split(std::string_view& bytes, bool at_end) {
    fields_.clear();
    std::size_t unquoted = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Where a row ends: past its LF, or past a last row's end with the bytes.
    const auto row_ends = [&](const char* after) {
        bytes.remove_prefix(static_cast<std::size_t>(after - bytes.data()));
        return Split::row;
    };
    const auto broken = [&](std::string_view what) {
        fault_ = what;
        return Split::broken;
    };
    // After a CR outside quotes: the LF that must follow it.
    const auto after_cr = [&](const char* cr) {
        if (cr + 1 == end) return at_end ? row_ends(end) : Split::more;
        if (cr[1] != '\n') return broken(kBareCr);
        return row_ends(cr + 2);
    };
    if (p == end) return Split::more;
    if (*p == '\n') {
        bytes.remove_prefix(1);
        return Split::blank;
    }
    if (*p == '\r') {
        if (p + 1 == end) {
            if (!at_end) return Split::more;
            bytes.remove_prefix(1);
            return Split::blank;
        }
        if (p[1] != '\n') return broken(kBareCr);
        bytes.remove_prefix(2);
        return Split::blank;
    }
    for (;;) {
        // The start of a field.
        if (p == end) {  // after a comma that ended the file
            if (!at_end) return Split::more;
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
            if (stop == end) return at_end ? row_ends(end) : Split::more;
            switch (*stop) {
                case ',': p = stop + 1; continue;
                case '\n': return row_ends(stop + 1);
                case '\r': return after_cr(stop);
                default: return broken("a quote inside a field that does not start with one");
            }
        }
        // A quoted field: its text runs to a quote that no second quote follows.
        const char* text = p + 1;
        const char* quote = text;
        bool doubled = false;
        for (;;) {
            quote = static_cast<const char*>(std::memchr(quote, '"', static_cast<std::size_t>(end - quote)));
            if (quote == nullptr) {
                if (!at_end) return Split::more;
                return broken("a quoted field that the file ends inside");
            }
            if (quote + 1 != end && quote[1] == '"') {
                doubled = true;
                quote += 2;
                continue;
            }
            if (quote + 1 == end && !at_end) return Split::more;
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
            default: return broken("text after the closing quote of a field");
        }
    }
}

namespace {

// What a CSV catalogue's header row says: the kind of its records, its
// number of fields, and the column of each field of the kind.
struct CsvLayout {
    bool tenders = true;
    std::size_t width = 0;
    std::vector<std::size_t> columns;
};

// A plain decimal number, or none.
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

// The header's layout from its names, or what is wrong with them.
std::expected<CsvLayout, std::string> csv_layout(const std::vector<std::string_view>& names) {
    std::unordered_set<std::string_view> seen;
    for (const std::string_view name : names) {
        if (!is_valid_utf8(name)) return std::unexpected(std::string(kNotUtf8));
        if (!seen.insert(name).second) {
            return std::unexpected(fmt::format("the header names \"{}\" twice", shown(name, kShownBytes)));
        }
    }
    const bool tenders = seen.contains("tender_id");
    const bool auctions = seen.contains("property_id");
    if (tenders == auctions) {
        return std::unexpected(std::string(
            tenders ? "the header names both \"tender_id\" and \"property_id\": one kind of record a file"
                    : "the header names neither \"tender_id\" (tenders) nor \"property_id\" (bank auctions)"));
    }
    CsvLayout layout;
    layout.tenders = tenders;
    layout.width = names.size();
    const auto find_columns = [&](const auto& wanted) -> std::optional<std::string> {
        for (const std::string_view name : wanted) {
            std::size_t column = 0;
            while (column < names.size() && names[column] != name) ++column;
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

// A row's fields as build_record finds them: every field is there, as text.
struct RowFields {
    const std::vector<std::string_view>& fields;
    const std::vector<std::size_t>& columns;

    std::expected<std::string_view, std::string> text(std::size_t i, std::string_view) const {
        return fields[columns[i]];
    }
    std::expected<std::optional<std::string_view>, std::string> maybe_text(std::size_t i, std::string_view name) const {
        return text(i, name);
    }
    std::expected<FoundMoney, std::string> money(std::size_t i, std::string_view name) const {
        const std::string_view text = fields[columns[i]];
        if (text.empty()) return FoundMoney{.value = 0.0, .written = {}, .known = false};
        const auto amount = plain_amount(text);
        if (!amount) {
            return std::unexpected(fmt::format(
                "\"{}\" is not a plain decimal number (no separators or currency sign): \"{}\"", name,
                shown(text, kShownBytes)));
        }
        return FoundMoney{*amount, text};
    }
};

class CsvReader final : public RecordReader {
public:
    Read read(std::string_view& bytes, bool at_end, TextArena* arena) override {
        if (!mark_checked_) {
            if (!skip_byte_order_mark(bytes, at_end)) return Read::more;
            mark_checked_ = true;
            return Read::skip;
        }
        const std::string_view before = bytes;
        switch (rows_.split(bytes, at_end)) {
            case CsvRowSplitter::Split::row: break;
            case CsvRowSplitter::Split::blank: return Read::skip;
            case CsvRowSplitter::Split::more: return Read::more;
            case CsvRowSplitter::Split::broken: fault = rows_.fault(); return Read::broken;
        }
        const std::vector<std::string_view>& fields = rows_.fields();
        if (!layout_) {
            auto layout = csv_layout(fields);
            if (!layout) {
                fault = std::move(layout.error());
                return Read::broken;
            }
            layout_ = std::move(*layout);
            return Read::skip;
        }
        if (fields.size() != layout_->width) {
            fault = fmt::format("the row has {} fields; the header has {}", fields.size(), layout_->width);
            return Read::fault;
        }
        // Outside its fields a row is ASCII, so its bytes are valid exactly when its fields are.
        if (!is_valid_utf8(before.substr(0, before.size() - bytes.size()))) {
            fault = kNotUtf8;
            return Read::fault;
        }
        RowFields find{fields, layout_->columns};
        std::optional<std::string> why;
        if (layout_->tenders) {
            tender = Tender();
            why = build_record(tender, arena, find);
        } else {
            auction = BankAuction();
            why = build_record(auction, arena, find);
        }
        if (why) {
            fault = std::move(*why);
            return Read::fault;
        }
        return layout_->tenders ? Read::tender : Read::auction;
    }

    [[nodiscard]] bool past_head() const override { return layout_.has_value(); }
    [[nodiscard]] std::unique_ptr<RecordReader> copy() const override { return std::make_unique<CsvReader>(*this); }
    [[nodiscard]] Starts starts() const override { return Starts::after_most_line_breaks; }

private:
    bool mark_checked_ = false;
    std::optional<CsvLayout> layout_;
    CsvRowSplitter rows_;
};

}  // namespace

std::unique_ptr<RecordReader> make_csv_reader(const ReaderOptions&) { return std::make_unique<CsvReader>(); }

}  // namespace quillon
