#include "engine/catalogue/jsonl.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "engine/catalogue/fields.hpp"
#include "text/byte_scan.hpp"
#include "text/json_read.hpp"
#include "text/json_skim.hpp"
#include "text/utf8.hpp"

namespace quillon {
namespace {

// How much of a long member name a fault shows.
constexpr std::size_t kShownNameBytes = 64;
constexpr std::size_t kTenderFields = kFieldCount<Tender>;
constexpr std::size_t kSlotCount = kTenderFields + kFieldCount<BankAuction>;
constexpr std::size_t kTenderId = 0;
constexpr std::size_t kPropertyId = kTenderFields;

// The member names a line is read for: a tender's fields, then an auction's.
// The kind is known only once the line is read (its id may come last), so
// both kinds' members are kept until then.
constexpr auto kSlotNames = [] {
    std::array<std::string_view, kSlotCount> names{};
    std::size_t i = 0;
    for (const std::string_view name : field_names<Tender>()) names[i++] = name;
    for (const std::string_view name : field_names<BankAuction>()) names[i++] = name;
    return names;
}();

std::optional<std::size_t> slot_of(std::string_view name) {
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (kSlotNames[i] == name) return i;
    }
    return std::nullopt;
}

enum class ValueType { string, number, null, other };

struct Slot {
    bool seen = false;
    ValueType type = ValueType::other;
    std::string_view text;  // in the line, or in `held`
    std::string held;       // a string the full reader decoded
    double number = 0.0;
};

// A line's slots as build_record finds them, the kind's starting at `first`.
struct SlotFields {
    std::array<Slot, kSlotCount>& slots;
    std::size_t first;

    std::expected<std::string_view, std::string> text(std::size_t i, std::string_view name) const {
        const Slot& slot = slots[first + i];
        if (!slot.seen) return std::unexpected(fmt::format("missing member \"{}\"", name));
        if (slot.type != ValueType::string) return std::unexpected(fmt::format("\"{}\" is not a string", name));
        return slot.text;
    }
    // A null is what the program writes for what a tender does not know.
    std::expected<std::optional<std::string_view>, std::string> maybe_text(std::size_t i, std::string_view name) const {
        const Slot& slot = slots[first + i];
        if (slot.seen && slot.type == ValueType::null) return std::nullopt;
        return text(i, name);
    }
    std::expected<FoundMoney, std::string> money(std::size_t i, std::string_view name) const {
        const Slot& slot = slots[first + i];
        if (!slot.seen) return std::unexpected(fmt::format("missing member \"{}\"", name));
        // Only a tender may not know an amount: a bank auction's null keeps its fault.
        if (slot.type == ValueType::null && first == kTenderId) {
            return FoundMoney{.value = 0.0, .written = {}, .known = false};
        }
        if (slot.type != ValueType::number) return std::unexpected(fmt::format("\"{}\" is not a number", name));
        return FoundMoney{slot.number, {}};
    }
};

// The kept member names by length, for the scan: at most two share one.
constexpr std::size_t kLongestName = 32;
constexpr auto kSlotsByLength = [] {
    std::array<std::array<std::uint8_t, 2>, kLongestName + 1> table{};
    for (auto& entry : table) entry = {kSlotCount, kSlotCount};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        auto& entry = table[kSlotNames[i].size()];
        entry[entry[0] == kSlotCount ? 0 : 1] = static_cast<std::uint8_t>(i);
    }
    return table;
}();

std::size_t scanned_slot(std::string_view name) {
    if (name.size() > kLongestName) return kSlotCount;
    for (const std::uint8_t i : kSlotsByLength[name.size()]) {
        if (i != kSlotCount && byte_scan::same(kSlotNames[i].data(), name.data(), name.size())) return i;
    }
    return kSlotCount;
}

// Whether the first thing wrong with a line the full reader refused is its
// depth: the skim stops where that reader stops, and says which it was.
bool too_deep(std::string_view line) {
    const char* const end = line.data() + line.size();
    const char* p = json_skim::skip_space(line.data(), end);
    return p != end && json_skim::skip_value(p, end, 0, true) == json_skim::Status::too_deep;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The events of one line: the members of the line's object that a record
// may need, and a check that no object in the line names a member twice.
class LineEvents final : public json_text::Events {
public:
    std::array<Slot, kSlotCount> slots;
    std::string refusal;  // why an event stopped the read, when one did

    void reset() {
        for (Slot& slot : slots) slot.seen = false;
        refusal.clear();
        depth_ = 0;
        open_objects_ = 0;
    }

    bool null() override { return scalar(ValueType::null, 0.0); }
    bool boolean(bool) override { return scalar(ValueType::other, 0.0); }
    bool number_integer(std::int64_t value) override { return scalar(ValueType::number, static_cast<double>(value)); }
    bool number_unsigned(std::uint64_t value) override { return scalar(ValueType::number, static_cast<double>(value)); }
    bool number_float(double value, const std::string&) override { return scalar(ValueType::number, value); }
    bool string(std::string& value) override {
        if (depth_ == 0) return refuse("not a JSON object");
        if (Slot* slot = member_slot()) {
            slot->type = ValueType::string;
            slot->held.assign(value);
            slot->text = slot->held;
        }
        return true;
    }
    bool key(std::string& name) override {
        current_ = std::nullopt;
        if (depth_ == 1) {
            current_ = slot_of(name);
            if (current_) {
                if (slots[*current_].seen) return refuse(fmt::format("member \"{}\" given twice", name));
                slots[*current_].seen = true;
                slots[*current_].type = ValueType::other;
                return true;
            }
        }
        // Member names outside the kept ones are remembered only for this check.
        if (!names_[open_objects_ - 1].insert(name).second) {
            return refuse(fmt::format("member \"{}\" given twice", shown(name, kShownNameBytes)));
        }
        return true;
    }
    bool start_object(std::size_t) override {
        (void)container();
        if (open_objects_ == names_.size()) {
            names_.emplace_back();
        } else {
            names_[open_objects_].clear();
        }
        ++open_objects_;
        ++depth_;
        return true;
    }
    bool end_object() override {
        --open_objects_;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return refuse("not a JSON object");
        (void)container();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }

private:
    // The kept member that the value now read belongs to, if any.
    Slot* member_slot() { return depth_ == 1 && current_ ? &slots[*current_] : nullptr; }

    bool container() {
        if (Slot* slot = member_slot()) slot->type = ValueType::other;
        return true;
    }

    bool scalar(ValueType type, double number) {
        if (depth_ == 0) return refuse("not a JSON object");
        if (Slot* slot = member_slot()) {
            slot->type = type;
            slot->number = number;
        }
        return true;
    }

    bool refuse(std::string why) {
        refusal = std::move(why);
        return false;
    }

    int depth_ = 0;
    std::optional<std::size_t> current_;
    // The member names of each open object, innermost last; the sets are
    // kept from line to line so that their memory is reused.
    std::vector<std::unordered_set<std::string>> names_;
    std::size_t open_objects_ = 0;
};

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// The end of a string's text that starts at p: its closing quote, or null when
// the line ends first or the text holds an escape, a control character or
// bytes that are not UTF-8.
const char* plain_string_end(const char* p, const char* end) {
    for (;;) {
        const char* stop = byte_scan::find_first(
            p, end,
            [](std::uint64_t word) {
                return byte_scan::equal_to(word, '"') | byte_scan::equal_to(word, '\\') |
                       byte_scan::below(word, 0x20) | (word & byte_scan::kHighs);
            },
            [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; });
        if (stop == end) return nullptr;
        if (static_cast<unsigned char>(*stop) < 0x80) return *stop == '"' ? stop : nullptr;
        // A script other than Latin is a run of such sequences: checked on
        // through the run before going back to eight bytes at a time.
        p = stop;
        do {
            const std::size_t length = byte_scan::utf8_sequence(p, end);
            if (length == 0) return nullptr;
            p += length;
        } while (p != end && static_cast<unsigned char>(*p) >= 0x80);
    }
}

// A number's token by the JSON grammar at p, and its value as the full reader
// reads it; the token's end, or null when it is not one or its value needs
// the full reader's care (out of range).
const char* plain_number(const char* p, const char* end, double& value) {
    const char* start = p;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end) return nullptr;
    const auto digits = [&] {
        const char* first = p;
        while (p != end && *p >= '0' && *p <= '9') ++p;
        return p != first;
    };
    if (*p == '0') {
        ++p;
    } else if (!digits()) {
        return nullptr;
    }
    bool integer = true;
    if (p != end && *p == '.') {
        ++p;
        integer = false;
        if (!digits()) return nullptr;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        integer = false;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (!digits()) return nullptr;
    }
    if (integer && !negative) {
        // As the full reader: the integer, then its nearest double.
        std::uint64_t whole = 0;
        const auto [at, ec] = std::from_chars(start, p, whole);
        if (ec == std::errc() && at == p) {
            value = static_cast<double>(whole);
            return p;
        }
    }
    // Correctly rounded, as strtod is: the two agree wherever the value is
    // finite and not out of range, which is all this takes.
    const auto [at, ec] = std::from_chars(start, p, value);
    if (ec != std::errc() || at != p || !std::isfinite(value)) return nullptr;
    return p;
}

// The usual line's scan: fills the slots from one flat object whose values
// are strings without escapes or numbers, its names without escapes either.
// False for anything else, and for a name given twice, which the full reader
// then reads and reports.
bool scan_line(std::string_view line, std::array<Slot, kSlotCount>& slots) {
    for (Slot& slot : slots) slot.seen = false;
    // Names outside the kept ones, for the check that none comes twice.
    std::array<std::string_view, 16> others;
    std::size_t other_count = 0;

    const char* p = line.data();
    const char* const end = p + line.size();
    p = skip_space(p, end);
    if (p == end || *p != '{') return false;
    p = skip_space(p + 1, end);
    if (p != end && *p == '}') {
        ++p;
    } else {
        for (;;) {
            if (p == end || *p != '"') return false;
            const char* name_end = plain_string_end(p + 1, end);
            if (name_end == nullptr) return false;
            const std::string_view name(p + 1, static_cast<std::size_t>(name_end - p - 1));
            p = skip_space(name_end + 1, end);
            if (p == end || *p != ':') return false;
            p = skip_space(p + 1, end);
            if (p == end) return false;

            const std::size_t i = scanned_slot(name);
            Slot* slot = nullptr;
            if (i != kSlotCount) {
                slot = &slots[i];
                if (slot->seen) return false;
                slot->seen = true;
            } else {
                for (std::size_t k = 0; k < other_count; ++k) {
                    if (others[k] == name) return false;
                }
                if (other_count == others.size()) return false;
                others[other_count++] = name;
            }

            if (*p == '"') {
                const char* text_end = plain_string_end(p + 1, end);
                if (text_end == nullptr) return false;
                if (slot != nullptr) {
                    slot->type = ValueType::string;
                    slot->text = std::string_view(p + 1, static_cast<std::size_t>(text_end - p - 1));
                }
                p = text_end + 1;
            } else {
                double number = 0.0;
                const char* number_end = plain_number(p, end, number);
                if (number_end == nullptr) return false;
                if (slot != nullptr) {
                    slot->type = ValueType::number;
                    slot->number = number;
                }
                p = number_end;
            }
            p = skip_space(p, end);
            if (p == end) return false;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',') return false;
            p = skip_space(p + 1, end);
        }
    }
    return skip_space(p, end) == end;
}

class JsonLinesReader final : public RecordReader {
public:
    explicit JsonLinesReader(bool scan) : scan_(scan) {}

    Read read(std::string_view& bytes, bool at_end, TextArena* arena) override {
        if (!mark_checked_) {
            if (!skip_byte_order_mark(bytes, at_end)) return Read::more;
            mark_checked_ = true;
            return Read::skip;
        }
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos && !at_end) return Read::more;
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        return read_line(line, arena);
    }

    [[nodiscard]] bool past_head() const override { return mark_checked_; }
    [[nodiscard]] std::unique_ptr<RecordReader> copy() const override {
        auto reader = std::make_unique<JsonLinesReader>(scan_);
        reader->mark_checked_ = mark_checked_;
        return reader;
    }
    [[nodiscard]] Starts starts() const override { return Starts::after_every_line_break; }

private:
    Read read_line(std::string_view line, TextArena* arena) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (is_blank(line)) return Read::skip;

        // The scan takes only lines whose bytes outside strings are ASCII, and
        // checks the strings' UTF-8 as it goes.
        if (!scan_ || !scan_line(line, events_.slots)) {
            events_.reset();
            if (!json_text::read(line, events_)) {
                if (!events_.refusal.empty()) {
                    fault = events_.refusal;
                } else if (!is_valid_utf8(line)) {
                    fault = "not valid UTF-8";
                } else if (too_deep(line)) {
                    fault = fmt::format("nested deeper than {} levels", json_text::kMaxDepth);
                } else {
                    fault = "not valid JSON";
                }
                return Read::fault;
            }
        }
        const bool is_tender = events_.slots[kTenderId].seen;
        const bool is_auction = events_.slots[kPropertyId].seen;
        if (is_tender && is_auction) {
            fault = "has both \"tender_id\" and \"property_id\"";
            return Read::fault;
        }
        if (!is_tender && !is_auction) {
            fault = "has neither \"tender_id\" (a tender) nor \"property_id\" (a bank auction)";
            return Read::fault;
        }
        std::optional<std::string> why;
        if (is_tender) {
            tender = Tender();
            SlotFields find{events_.slots, kTenderId};
            why = build_record(tender, arena, find);
        } else {
            auction = BankAuction();
            SlotFields find{events_.slots, kPropertyId};
            why = build_record(auction, arena, find);
        }
        if (why) {
            fault = std::move(*why);
            return Read::fault;
        }
        if (is_tender) {
            if (!tender.estimated_value_inr) ++notes.values_not_given;
            if (!tender.bid_end_date) ++notes.closing_dates_not_given;
        }
        return is_tender ? Read::tender : Read::auction;
    }

    bool scan_;
    bool mark_checked_ = false;
    LineEvents events_;
};

}  // namespace

std::unique_ptr<RecordReader> make_json_lines_reader(bool scan) { return std::make_unique<JsonLinesReader>(scan); }

}  // namespace quillon
