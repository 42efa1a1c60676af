#include "catalogue_jsonl.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "console.hpp"
#include "json_text.hpp"
#include "record_fields.hpp"
#include "utf8.hpp"

namespace quillon {
namespace {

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
    std::apply([&](const auto&... field) { ((names[i++] = field.name), ...); }, fields_of(static_cast<const Tender*>(nullptr)));
    std::apply([&](const auto&... field) { ((names[i++] = field.name), ...); },
               fields_of(static_cast<const BankAuction*>(nullptr)));
    return names;
}();

std::optional<std::size_t> slot_of(std::string_view name) {
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (kSlotNames[i] == name) return i;
    }
    return std::nullopt;
}

enum class ValueType { string, number, other };

struct Slot {
    bool seen = false;
    ValueType type = ValueType::other;
    std::string text;
    double number = 0.0;
};

// The record of kind Record from its slots (starting at `first`), or what is wrong.
template <class Record>
std::optional<std::string> build(std::array<Slot, kSlotCount>& slots, std::size_t first, Record& record) {
    std::optional<std::string> fault;
    std::size_t i = first;
    const auto take = [&](const auto& field) {
        Slot& slot = slots[i];
        const bool is_id = i == first;
        ++i;
        if (fault) return;
        using Value = std::remove_cvref_t<decltype(record.*field.member)>;
        if (!slot.seen) {
            fault = fmt::format("missing member \"{}\"", field.name);
        } else if constexpr (kIsText<Value>) {
            if (slot.type != ValueType::string) {
                fault = fmt::format("\"{}\" is not a string", field.name);
            } else if (slot.text.size() > kMaxFieldBytes) {
                fault = fmt::format("\"{}\" is longer than 64 KiB", field.name);
            } else if (is_id && slot.text.empty()) {
                fault = fmt::format("\"{}\" is empty", field.name);
            } else {
                // A copy: the slot's buffer is kept for the next line.
                record.*field.member = Value(slot.text);
            }
        } else {
            if (slot.type != ValueType::number) {
                fault = fmt::format("\"{}\" is not a number", field.name);
            } else if (std::signbit(slot.number) && slot.number != 0.0) {
                fault = fmt::format("\"{}\" is negative", field.name);
            } else {
                record.*field.member = slot.number + 0.0;  // -0 reads as 0
            }
        }
    };
    std::apply([&](const auto&... field) { (take(field), ...); }, fields_of(&record));
    return fault;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// The events of one line: the members of the line's object that a record
// may need, and a check that no object in the line names a member twice.
class JsonLinesReader::LineEvents final : public json_text::Events {
public:
    std::array<Slot, kSlotCount> slots;
    std::string refusal;  // why an event stopped the read, when one did

    void reset() {
        for (Slot& slot : slots) slot.seen = false;
        refusal.clear();
        depth_ = 0;
        open_objects_ = 0;
    }

    bool null() override { return scalar(ValueType::other, 0.0); }
    bool boolean(bool) override { return scalar(ValueType::other, 0.0); }
    bool number_integer(std::int64_t value) override { return scalar(ValueType::number, static_cast<double>(value)); }
    bool number_unsigned(std::uint64_t value) override { return scalar(ValueType::number, static_cast<double>(value)); }
    bool number_float(double value, const std::string&) override { return scalar(ValueType::number, value); }
    bool string(std::string& value) override {
        if (depth_ == 0) return refuse("not a JSON object");
        if (Slot* slot = member_slot()) {
            slot->type = ValueType::string;
            slot->text.assign(value);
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
            return refuse(fmt::format("member \"{}\" given twice", visible_name(name)));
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

    // A name as a fault shows it: printable, and not the whole of a long one.
    static std::string visible_name(std::string_view name) {
        constexpr std::size_t kShown = 64;
        if (name.size() <= kShown) return console::visible(name);
        return console::visible(to_valid_utf8(name.substr(0, kShown))) + "...";
    }

    int depth_ = 0;
    std::optional<std::size_t> current_;
    // The member names of each open object, innermost last; the sets are
    // kept from line to line so that their memory is reused.
    std::vector<std::unordered_set<std::string>> names_;
    std::size_t open_objects_ = 0;
};

JsonLinesReader::JsonLinesReader(CatalogueBuilder& into) : into_(into), events_(std::make_unique<LineEvents>()) {}

JsonLinesReader::~JsonLinesReader() = default;

bool JsonLinesReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        if (into_.full()) return false;
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(bytes);
            break;
        }
        if (pending_.empty()) {
            // The usual case: the whole line is in this piece, read in place.
            read_line(bytes.substr(0, end));
        } else {
            pending_.append(bytes.substr(0, end));
            read_line(pending_);
            pending_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
    return !into_.full();
}

void JsonLinesReader::finish() {
    if (!pending_.empty() && !into_.full()) read_line(pending_);
    pending_.clear();
}

void JsonLinesReader::read_line(std::string_view line) {
    ++line_;
    if (line_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_blank(line)) return;

    LineEvents& events = *events_;
    events.reset();
    if (!json_text::read(line, events)) {
        if (!events.refusal.empty()) {
            into_.fault(line_, events.refusal);
        } else if (!is_valid_utf8(line)) {
            into_.fault(line_, "not valid UTF-8");
        } else {
            into_.fault(line_, "not valid JSON");
        }
        return;
    }
    const bool tender = events.slots[kTenderId].seen;
    const bool auction = events.slots[kPropertyId].seen;
    if (tender && auction) {
        into_.fault(line_, "has both \"tender_id\" and \"property_id\"");
    } else if (!tender && !auction) {
        into_.fault(line_, "has neither \"tender_id\" (a tender) nor \"property_id\" (a bank auction)");
    } else if (tender) {
        Tender record;
        if (auto fault = build(events.slots, kTenderId, record)) {
            into_.fault(line_, *fault);
        } else {
            into_.add(std::move(record), line_);
        }
    } else {
        BankAuction record;
        if (auto fault = build(events.slots, kPropertyId, record)) {
            into_.fault(line_, *fault);
        } else {
            into_.add(std::move(record), line_);
        }
    }
}

}  // namespace quillon
