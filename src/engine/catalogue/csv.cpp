#include "engine/catalogue/csv.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/csv_layout.hpp"
#include "engine/catalogue/fields.hpp"
#include "text/ascii.hpp"
#include "text/byte_scan.hpp"
#include "text/sha256.hpp"
#include "text/utf8.hpp"
#include "text/written_amount.hpp"
#include "text/written_date.hpp"

namespace quillon {
namespace {

constexpr std::string_view kBareCr = "a CR outside quotes that no LF follows";
constexpr std::string_view kNotUtf8 =
    "not valid UTF-8: save the file as UTF-8 (a spreadsheet's CSV export may be in a Windows code page)";

}  // namespace

CsvRowSplitter::Split CsvRowSplitter::split(std::string_view& bytes, bool at_end) {
    fields_.clear();
    const char separator = separator_;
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
        if (p == end) {  // after a separator that ended the file
            if (!at_end) return Split::more;
            fields_.emplace_back();
            return row_ends(end);
        }
        if (*p != '"') {
            // A quote in it is one of its characters (Supply of 4" pipes).
            const char* stop = byte_scan::find_first(
                p, end,
                [separator](std::uint64_t word) {
                    return byte_scan::equal_to(word, static_cast<unsigned char>(separator)) |
                           byte_scan::equal_to(word, '\r') | byte_scan::equal_to(word, '\n');
                },
                [separator](unsigned char c) { return c == static_cast<unsigned char>(separator) || c == '\r' || c == '\n'; });
            fields_.emplace_back(p, static_cast<std::size_t>(stop - p));
            if (stop == end) return at_end ? row_ends(end) : Split::more;
            if (*stop == separator) {
                p = stop + 1;
                continue;
            }
            if (*stop == '\n') return row_ends(stop + 1);
            return after_cr(stop);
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
        if (*p == separator) {
            ++p;
            continue;
        }
        if (*p == '\n') return row_ends(p + 1);
        if (*p == '\r') return after_cr(p);
        return broken("text after the closing quote of a field");
    }
}

namespace {

// The separator of a file's rows, from the row at the start of `bytes` (its
// header): the one of comma, semicolon and tab that it holds most of outside
// quotes, a comma on a tie (a header of one label). None when the row does
// not end within the bytes.
std::optional<char> header_separator(std::string_view bytes, bool at_end) {
    constexpr std::array<char, 3> kSeparators = {',', ';', '\t'};
    std::array<std::size_t, 3> counts{};
    bool quoted = false;
    bool field_start = true;
    std::size_t at = 0;
    for (; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (quoted) {
            // A quote ends the field unless a second one follows it.
            if (c == '"' && (at + 1 == bytes.size() || bytes[at + 1] != '"')) quoted = false;
            else if (c == '"') ++at;
            continue;
        }
        if (c == '\n') break;
        if (c == '"' && field_start) quoted = true;
        field_start = false;
        for (std::size_t k = 0; k < kSeparators.size(); ++k) {
            if (c == kSeparators[k]) {
                ++counts[k];
                field_start = true;
            }
        }
    }
    // A last quote may be the first of two.
    if (at == bytes.size() && !at_end) return std::nullopt;
    std::size_t most = 0;
    for (std::size_t k = 1; k < kSeparators.size(); ++k) {
        if (counts[k] > counts[most]) most = k;
    }
    return kSeparators[most];
}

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

template <class Record>
constexpr std::size_t field_at(std::string_view name) {
    const auto names = field_names<Record>();
    std::size_t i = 0;
    while (names[i] != name) ++i;
    return i;
}

// The one amount whose absence is counted: a tender without its EMD is common.
constexpr std::size_t kValueField = field_at<Tender>("estimated_value_inr");

// An OCDS value's currency: rupees when it says so, or says nothing.
bool is_rupees(std::string_view currency) {
    currency = ascii::trim_space(currency);
    return currency.empty() || ascii::is_word(currency, "inr");
}

// Texts a row's fields are made into, one for each field, kept from row to
// row so that their room is taken once.
using Scratch = std::array<std::string, kFieldCount<Tender>>;

// A row's fields as build_record finds them, by the header's layout.
struct RowFields {
    const std::vector<std::string_view>& fields;
    const CsvLayout& layout;
    std::string_view row;  // its bytes, without the line break that ends it
    Scratch& scratch;
    ReadNotes& notes;

    // The first of the source's columns with a value, and that column; none
    // when all are empty.
    [[nodiscard]] std::pair<std::string_view, const CsvColumn*> first_value(const CsvSource& source) const {
        for (const CsvColumn& column : source.columns) {
            if (!fields[column.at].empty()) return {fields[column.at], &column};
        }
        return {{}, nullptr};
    }

    // Whether a text read is UTF-8: in our own layout the whole row is checked before.
    [[nodiscard]] bool valid(std::string_view text) const { return layout.own || is_valid_utf8(text); }

    std::expected<std::string_view, std::string> text(std::size_t i, std::string_view) const {
        const CsvSource& source = layout.sources[i];
        std::string& made = scratch[i];
        switch (source.rule) {
            case CsvSource::Rule::absent: return std::string_view();
            case CsvSource::Rule::own: return fields[source.columns[0].at];
            case CsvSource::Rule::fixed: return source.fixed;
            case CsvSource::Rule::row_digest:
                made.resize(64);
                write_hex(sha256(row), made.data());
                return std::string_view(made);
            case CsvSource::Rule::ocid_prefix: {
                const std::string_view ocid = fields[source.columns[0].at];
                const std::size_t second = ocid.starts_with("ocds-") ? ocid.find('-', 5) : std::string_view::npos;
                if (second == std::string_view::npos) return std::string_view();
                if (!valid(ocid.substr(0, second))) return std::unexpected(std::string(kNotUtf8));
                return ocid.substr(0, second);
            }
            case CsvSource::Rule::written: break;
        }
        auto [value, column] = first_value(source);
        if (!valid(value)) return std::unexpected(std::string(kNotUtf8));
        if (column != nullptr && column->levels && value.find("||") != std::string_view::npos) {
            made.clear();
            for (std::size_t at = 0; at < value.size(); ++at) {
                if (value.substr(at, 2) == "||") {
                    made += " / ";
                    ++at;
                } else {
                    made.push_back(value[at]);
                }
            }
            value = made;
        }
        if (source.appended && !fields[*source.appended].empty()) {
            const std::string_view appended = fields[*source.appended];
            if (!valid(appended)) return std::unexpected(std::string(kNotUtf8));
            if (value.empty()) return appended;
            if (value.data() != made.data()) made.assign(value);
            made += ", ";
            made += appended;
            value = made;
        }
        return value;
    }

    std::expected<std::optional<std::string_view>, std::string> maybe_text(std::size_t i, std::string_view name) const {
        const CsvSource& source = layout.sources[i];
        if (source.rule != CsvSource::Rule::written && source.rule != CsvSource::Rule::absent) {
            return text(i, name);  // our own layout's closing date, as written
        }
        const std::string_view value = first_value(source).first;
        if (!valid(value)) return std::unexpected(std::string(kNotUtf8));
        if (value.empty()) {
            ++notes.closing_dates_not_given;
            return std::nullopt;
        }
        if (const auto instant = read_written_date(value)) {
            scratch[i] = ist_text(*instant);
            return std::string_view(scratch[i]);
        }
        ++notes.closing_dates_unreadable;
        return value;
    }

    std::expected<FoundMoney, std::string> money(std::size_t i, std::string_view name) const {
        const CsvSource& source = layout.sources[i];
        if (source.rule == CsvSource::Rule::own) {
            const std::string_view text = fields[source.columns[0].at];
            // Only a tender may not know an amount: a bank auction's empty
            // one keeps the fault it always had.
            if (text.empty() && layout.tenders) {
                if (i == kValueField) ++notes.values_not_given;
                return FoundMoney{.value = 0.0, .written = {}, .known = false};
            }
            const auto amount = plain_amount(text);
            if (!amount) {
                return std::unexpected(fmt::format(
                    "\"{}\" is not a plain decimal number (no separators or currency sign): \"{}\"", name,
                    shown(text, kShownBytes)));
            }
            return FoundMoney{*amount, text};
        }
        const FoundMoney unknown{.value = 0.0, .written = {}, .known = false};
        const auto [text, column] = first_value(source);
        if (!valid(text)) return std::unexpected(std::string(kNotUtf8));
        const WrittenAmount amount = read_written_amount(text);
        switch (amount.kind) {
            case WrittenAmount::Kind::unknown:
                if (i == kValueField) ++notes.values_not_given;
                return unknown;
            case WrittenAmount::Kind::not_amount:
                return std::unexpected(fmt::format("column \"{}\": \"{}\" is not an amount",
                                                   shown(layout.labels[column->at], kShownBytes),
                                                   shown(text, kShownBytes)));
            case WrittenAmount::Kind::amount: break;
        }
        if (source.currency && !is_rupees(fields[*source.currency])) {
            const std::string_view currency = ascii::trim_space(fields[*source.currency]);
            if (!valid(currency)) return std::unexpected(std::string(kNotUtf8));
            notes.count_foreign_value(currency);
            return unknown;
        }
        return FoundMoney{amount.value, text};
    }
};

bool all_empty(const std::vector<std::string_view>& fields) {
    for (const std::string_view field : fields) {
        if (!field.empty()) return false;
    }
    return true;
}

class CsvReader final : public RecordReader {
public:
    explicit CsvReader(ReaderOptions options) : options_(std::move(options)) {}

    Read read(std::string_view& bytes, bool at_end, TextArena* arena) override {
        if (!mark_checked_) {
            if (!skip_byte_order_mark(bytes, at_end)) return Read::more;
            mark_checked_ = true;
            return Read::skip;
        }
        if (!layout_) {
            const auto separator = header_separator(bytes, at_end);
            if (!separator) return Read::more;
            rows_.set_separator(*separator);
        }
        const std::string_view before = bytes;
        switch (rows_.split(bytes, at_end)) {
            case CsvRowSplitter::Split::row: break;
            case CsvRowSplitter::Split::blank: return Read::skip;
            case CsvRowSplitter::Split::more: return Read::more;
            case CsvRowSplitter::Split::broken: fault = rows_.fault(); return Read::broken;
        }
        const std::vector<std::string_view>& fields = rows_.fields();
        // What a spreadsheet leaves below (or above) its rows.
        if (all_empty(fields)) return Read::skip;
        std::string_view row = before.substr(0, before.size() - bytes.size());
        if (!layout_) {
            // Outside its fields a row is ASCII, so its bytes are valid exactly when its fields are.
            if (!is_valid_utf8(row)) {
                fault = kNotUtf8;
                return Read::broken;
            }
            auto layout = csv_layout(fields, options_);
            if (!layout) {
                fault = std::move(layout.error());
                return Read::broken;
            }
            layout_ = std::move(*layout);
            return Read::skip;
        }
        if (fields.size() != layout_->width && fields.size() != layout_->filled_width) {
            fault = layout_->width == layout_->filled_width
                        ? fmt::format("the row has {} fields; the header has {}", fields.size(), layout_->width)
                        : fmt::format("the row has {} fields; the header has {}, or {} without the empty columns "
                                      "at its end",
                                      fields.size(), layout_->width, layout_->filled_width);
            return Read::fault;
        }
        // Outside our own layout only the fields read must be UTF-8 (RowFields).
        if (layout_->own && !is_valid_utf8(row)) {
            fault = kNotUtf8;
            return Read::fault;
        }
        if (row.ends_with('\n')) row.remove_suffix(row.ends_with("\r\n") ? 2 : 1);
        RowFields find{fields, *layout_, row, scratch_, notes};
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
    ReaderOptions options_;
    bool mark_checked_ = false;
    std::optional<CsvLayout> layout_;
    CsvRowSplitter rows_;
    Scratch scratch_;
};

}  // namespace

std::unique_ptr<RecordReader> make_csv_reader(const ReaderOptions& options) {
    return std::make_unique<CsvReader>(options);
}

}  // namespace quillon
