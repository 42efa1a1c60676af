#include "engine/catalogue/ocds.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/catalogue/fields.hpp"
#include "engine/catalogue/jsonl.hpp"
#include "text/byte_scan.hpp"
#include "text/json_skim.hpp"
#include "text/sha256.hpp"
#include "text/written_amount.hpp"
#include "text/written_date.hpp"

namespace quillon {
namespace {

constexpr std::size_t kTenderFields = kFieldCount<Tender>;
constexpr auto kTenderFieldNames = field_names<Tender>();

constexpr std::size_t field_at(std::string_view name) {
    for (std::size_t i = 0; i < kTenderFields; ++i) {
        if (kTenderFieldNames[i] == name) return i;
    }
    return kTenderFields;
}

constexpr std::size_t kIdAt = field_at("tender_id");
constexpr std::size_t kTitleAt = field_at("title");
constexpr std::size_t kMinistryAt = field_at("ministry_dept");
constexpr std::size_t kValueAt = field_at("estimated_value_inr");
constexpr std::size_t kClosingAt = field_at("bid_end_date");
constexpr std::size_t kCategoryAt = field_at("category");
constexpr std::size_t kLocationAt = field_at("location");
constexpr std::size_t kPortalAt = field_at("portal");
constexpr std::size_t kHashAt = field_at("verified_hash");
static_assert(kIdAt < kTenderFields && kTitleAt < kTenderFields && kMinistryAt < kTenderFields &&
              kValueAt < kTenderFields && kClosingAt < kTenderFields && kCategoryAt < kTenderFields &&
              kLocationAt < kTenderFields && kPortalAt < kTenderFields && kHashAt < kTenderFields);

constexpr std::uint32_t bit(std::size_t field) { return std::uint32_t{1} << field; }

// The members a release is read for, each kept in a slot of its own.
enum Slot : int {
    kOcid,
    kDate,
    kBuyerName,
    kTender,
    kTenderId,
    kTitle,
    kDescription,
    kProcuringEntityName,
    kAmount,
    kCurrency,
    kEndDate,
    kMainCategory,
    kItemClassification,
    kPlaces,  // the delivery addresses (kPlacePaths), each a locality then a region
    kPartyRoles = kPlaces + 12,
    kPartyName,
    kPartyLocality,
    kCompiledRelease,
    kReleases,
    kEmbeddedRelease,
    kPublisherName,
    kBuyerLocality,
    kBuiltInSlots,
};

// The Location extension's delivery addresses, in the order they are looked at.
constexpr std::array<std::string_view, 6> kPlacePaths = {
    "tender/deliveryAddresses/0",
    "tender/deliveryLocations/0/address",
    "tender/items/0/deliveryAddresses/0",
    "tender/items/0/deliveryLocations/0/address",
    "tender/items/0/deliveryAddress",
    "tender/items/0/deliveryLocation/address",
};
static_assert(kPartyRoles == kPlaces + 2 * static_cast<int>(kPlacePaths.size()));

// The groups of slots kept once for each element of an array.
enum Group : int { kParties, kEmbeddedReleases, kGroupCount };

// A member's value as it lies in the bytes read: from its first byte to
// past its last.
struct Picked {
    const char* at = nullptr;
    const char* end = nullptr;

    [[nodiscard]] bool present() const { return at != nullptr; }
    [[nodiscard]] bool is_string() const { return at != nullptr && *at == '"'; }
    [[nodiscard]] bool is_number() const { return at != nullptr && (*at == '-' || (*at >= '0' && *at <= '9')); }
    [[nodiscard]] bool is_null() const { return at == nullptr || *at == 'n'; }
    [[nodiscard]] bool is_object() const { return at != nullptr && *at == '{'; }
    [[nodiscard]] std::string_view bytes() const { return {at, static_cast<std::size_t>(end - at)}; }
};

// A string's text: in the bytes when it holds no escape, else decoded into `held`.
std::string_view string_text(const Picked& value, std::string& held) {
    const std::string_view inner(value.at + 1, static_cast<std::size_t>(value.end - value.at - 2));
    if (inner.find('\\') == std::string_view::npos) return inner;
    held.clear();
    json_skim::decode(inner, held);
    return held;
}

// A string's text, or a number's as written: what a text field takes.
std::optional<std::string_view> scalar_text(const Picked& value, std::string& held) {
    if (value.is_string()) return string_text(value, held);
    if (value.is_number()) return value.bytes();
    return std::nullopt;
}

// The same, when it is not empty: what a mapping rule takes before trying the next.
std::optional<std::string_view> given_text(const Picked& value, std::string& held) {
    auto text = scalar_text(value, held);
    if (text && text->empty()) return std::nullopt;
    return text;
}

enum class Pick {
    ok,
    more,
    invalid,
    too_deep,
    package,  // a package's array of releases or records starts here
};

Pick from(json_skim::Status status) {
    switch (status) {
        case json_skim::Status::ok: return Pick::ok;
        case json_skim::Status::more: return Pick::more;
        case json_skim::Status::invalid: return Pick::invalid;
        case json_skim::Status::too_deep: return Pick::too_deep;
    }
    return Pick::invalid;
}

// The paths a reader picks, as a tree from the release's object, and the
// reading of one value along it: members on a path are gone into, the rest
// stepped over by the skim, and each value a path ends at kept in its slot.
class Picker {
public:
    explicit Picker(const ReaderOptions& options) {
        nodes_.emplace_back();  // the release
        add("ocid", kOcid);
        add("date", kDate);
        add("buyer/name", kBuyerName);
        add("tender", kTender);
        add("tender/id", kTenderId);
        add("tender/title", kTitle);
        add("tender/description", kDescription);
        add("tender/procuringEntity/name", kProcuringEntityName);
        add("tender/value/amount", kAmount);
        add("tender/value/currency", kCurrency);
        add("tender/tenderPeriod/endDate", kEndDate);
        add("tender/mainProcurementCategory", kMainCategory);
        add("tender/items/0/classification/description", kItemClassification);
        for (std::size_t i = 0; i < kPlacePaths.size(); ++i) {
            add(std::string(kPlacePaths[i]) + "/locality", kPlaces + 2 * static_cast<int>(i));
            add(std::string(kPlacePaths[i]) + "/region", kPlaces + 2 * static_cast<int>(i) + 1);
        }
        add("parties/*/roles", kPartyRoles, kParties);
        add("parties/*/name", kPartyName, kParties);
        add("parties/*/address/locality", kPartyLocality, kParties);
        add("compiledRelease", kCompiledRelease);
        add("releases", kReleases);
        add("releases/*", kEmbeddedRelease, kEmbeddedReleases);
        add("publisher/name", kPublisherName);
        add("buyer/address/locality", kBuyerLocality);
        groups_[kParties].slots = {kPartyRoles, kPartyName, kPartyLocality};
        groups_[kEmbeddedReleases].slots = {kEmbeddedRelease};
        for (const FieldLabel& label : options.fields) {
            const std::size_t field = field_at(label.field);
            if (field == kTenderFields) continue;  // an auction's field: no OCDS release has one
            std::string_view path = label.label;
            if (path.starts_with('/')) path.remove_prefix(1);
            // A later label for the same field wins.
            std::erase_if(user_, [&](const UserField& user) { return user.field == field; });
            user_.push_back({field, std::string(path), add(path, slot_count_)});
            mapped_ |= bit(field);
        }
        slots_.resize(static_cast<std::size_t>(slot_count_));
    }

    // A field the user mapped from a path, and the slot its value is kept in.
    struct UserField {
        std::size_t field;
        std::string path;
        int slot;
    };
    [[nodiscard]] const std::vector<UserField>& user_fields() const { return user_; }
    // Bit i: field i is the user's to map.
    [[nodiscard]] std::uint32_t mapped() const { return mapped_; }

    // Reads the value at p (not on white space) inside `open` containers;
    // on ok, p is past it and the slots hold what it had on the paths.
    // `top`: the value is a file's own, so an object of it that has
    // "releases" or "records" before any "ocid" is a package: reading stops
    // past that array's '[' (Pick::package).
    Pick read(const char*& p, const char* end, std::size_t open, bool top) {
        std::fill(slots_.begin(), slots_.end(), Picked{});
        for (GroupRows& group : groups_) group.rows.clear();
        twice_ = -1;
        top_ = top;
        return value(p, end, 0, open);
    }

    [[nodiscard]] const Picked& operator[](int slot) const { return slots_[static_cast<std::size_t>(slot)]; }
    // The group's rows, each its slots' values in order.
    [[nodiscard]] const std::vector<Picked>& rows(Group group) const { return groups_[group].rows; }
    [[nodiscard]] std::size_t row_width(Group group) const { return groups_[group].slots.size(); }
    // A member on a path that an object gave twice, if one did.
    [[nodiscard]] std::optional<std::string_view> given_twice() const {
        if (twice_ < 0) return std::nullopt;
        return std::string_view(nodes_[static_cast<std::size_t>(twice_)].name);
    }

private:
    struct Node {
        std::string name;     // a member's name; "*" for every element of an array
        std::int64_t index = -1;  // the element's index, when the name is one
        std::vector<std::uint32_t> children;
        int slot = -1;
        int group = -1;
    };
    struct GroupRows {
        std::vector<int> slots;
        std::vector<Picked> rows;
    };

    // The node of a path (made as needed), its value to be kept in `slot`.
    int add(std::string_view path, int slot, int group = -1) {
        std::size_t node = 0;
        for (;;) {
            const std::size_t cut = path.find('/');
            const std::string_view name = path.substr(0, cut);
            std::size_t child = 0;
            for (const std::uint32_t known : nodes_[node].children) {
                if (nodes_[known].name == name) child = known;
            }
            if (child == 0) {
                child = nodes_.size();
                Node made;
                made.name = std::string(name);
                std::int64_t index = 0;
                const auto [at, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
                if (!name.empty() && ec == std::errc() && at == name.data() + name.size() && index >= 0) made.index = index;
                nodes_.push_back(std::move(made));
                nodes_[node].children.push_back(static_cast<std::uint32_t>(child));
            }
            node = child;
            if (group >= 0 && name == "*") nodes_[node].group = group;
            if (cut == std::string_view::npos) break;
            path.remove_prefix(cut + 1);
        }
        if (nodes_[node].slot < 0) {
            nodes_[node].slot = slot;
            if (slot == slot_count_) ++slot_count_;
        }
        return nodes_[node].slot;
    }

    int member(std::size_t node, const json_skim::StringToken& key) {
        std::string_view name = key.inner;
        if (key.escaped) {
            decoded_.clear();
            json_skim::decode(key.inner, decoded_);
            name = decoded_;
        }
        for (const std::uint32_t child : nodes_[node].children) {
            const std::string& known = nodes_[child].name;
            if (known.size() == name.size() && byte_scan::same(known.data(), name.data(), name.size())) return child;
        }
        return -1;
    }

    int element(std::size_t node, std::size_t index) const {
        for (const std::uint32_t child : nodes_[node].children) {
            const Node& known = nodes_[child];
            if (known.name == "*" || known.index == static_cast<std::int64_t>(index)) return child;
        }
        return -1;
    }

    Pick value(const char*& p, const char* end, std::size_t node, std::size_t open) {
        const char* const start = p;
        Pick pick = Pick::ok;
        if (!nodes_[node].children.empty() && (*p == '{' || *p == '[')) {
            pick = *p == '{' ? object(p, end, node, open) : array(p, end, node, open);
        } else {
            pick = from(json_skim::skip_value(p, end, open));
        }
        if (pick != Pick::ok) return pick;
        if (const int slot = nodes_[node].slot; slot >= 0) {
            Picked& kept = slots_[static_cast<std::size_t>(slot)];
            if (kept.present() && twice_ < 0) twice_ = static_cast<int>(node);
            kept = Picked{start, p};
        }
        return Pick::ok;
    }

    Pick object(const char*& p, const char* end, std::size_t node, std::size_t open) {
        if (open >= json_text::kMaxDepth) return Pick::too_deep;
        p = json_skim::skip_space(p + 1, end);
        if (p == end) return Pick::more;
        if (*p == '}') {
            ++p;
            return Pick::ok;
        }
        for (;;) {
            if (*p != '"') return Pick::invalid;
            json_skim::StringToken key;
            if (const json_skim::Status status = json_skim::string(p, end, key); status != json_skim::Status::ok) return from(status);
            p = json_skim::skip_space(p, end);
            if (p == end) return Pick::more;
            if (*p != ':') return Pick::invalid;
            p = json_skim::skip_space(p + 1, end);
            if (p == end) return Pick::more;
            const int child = member(node, key);
            if (node == 0 && top_ && *p == '[' && !slots_[kOcid].present() && !key.escaped &&
                (key.inner == "releases" || key.inner == "records")) {
                ++p;
                return Pick::package;
            }
            const Pick pick = child >= 0 ? value(p, end, static_cast<std::size_t>(child), open + 1)
                                         : from(json_skim::skip_value(p, end, open + 1));
            if (pick != Pick::ok) return pick;
            p = json_skim::skip_space(p, end);
            if (p == end) return Pick::more;
            if (*p == '}') {
                ++p;
                return Pick::ok;
            }
            if (*p != ',') return Pick::invalid;
            p = json_skim::skip_space(p + 1, end);
            if (p == end) return Pick::more;
        }
    }

    Pick array(const char*& p, const char* end, std::size_t node, std::size_t open) {
        if (open >= json_text::kMaxDepth) return Pick::too_deep;
        p = json_skim::skip_space(p + 1, end);
        if (p == end) return Pick::more;
        if (*p == ']') {
            ++p;
            return Pick::ok;
        }
        for (std::size_t index = 0;; ++index) {
            const int child = element(node, index);
            const int group = child >= 0 ? nodes_[static_cast<std::size_t>(child)].group : -1;
            if (group >= 0) {
                for (const int slot : groups_[group].slots) slots_[static_cast<std::size_t>(slot)] = Picked{};
            }
            const Pick pick = child >= 0 ? value(p, end, static_cast<std::size_t>(child), open + 1)
                                         : from(json_skim::skip_value(p, end, open + 1));
            if (pick != Pick::ok) return pick;
            if (group >= 0) {
                for (const int slot : groups_[group].slots) groups_[group].rows.push_back(slots_[static_cast<std::size_t>(slot)]);
            }
            p = json_skim::skip_space(p, end);
            if (p == end) return Pick::more;
            if (*p == ']') {
                ++p;
                return Pick::ok;
            }
            if (*p != ',') return Pick::invalid;
            p = json_skim::skip_space(p + 1, end);
            if (p == end) return Pick::more;
        }
    }

    std::vector<Node> nodes_;
    int slot_count_ = kBuiltInSlots;
    std::vector<Picked> slots_;
    std::array<GroupRows, kGroupCount> groups_;
    std::vector<UserField> user_;
    std::uint32_t mapped_ = 0;
    std::string decoded_;
    int twice_ = -1;
    bool top_ = false;
};

// What a file's notes count once for each process: a process's releases
// repeat its value and closing date, and the note is of the tender they make.
// Kept only for the processes noted, and for the last one read, whose
// releases most often follow one another.
class ProcessNotes {
public:
    void foreign_value(std::uint64_t process, std::string_view currency, ReadNotes& notes) {
        std::uint8_t& flags = noted_[process];
        if ((flags & kForeign) == 0) notes.count_foreign_value(currency);
        flags |= kForeign;
    }

    enum class Closing { given, unreadable, not_given };
    void closing(std::uint64_t process, Closing closing, ReadNotes& notes) {
        const bool same = has_last_ && last_ == process;
        if (!same) {
            last_ = process;
            has_last_ = true;
            last_gave_ = false;
        }
        const auto found = noted_.find(process);
        std::uint8_t flags = found == noted_.end() ? 0 : found->second;
        if (closing != Closing::not_given) {
            last_gave_ = true;
            if ((flags & kNotGiven) != 0) {
                --notes.closing_dates_not_given;  // a later release of the process gives it
                flags &= static_cast<std::uint8_t>(~kNotGiven);
            }
            if (closing == Closing::unreadable && (flags & kUnreadable) == 0) {
                ++notes.closing_dates_unreadable;
                flags |= kUnreadable;
            }
        } else if (!(same && last_gave_) && (flags & (kNotGiven | kUnreadable)) == 0) {
            ++notes.closing_dates_not_given;
            flags |= kNotGiven;
        }
        if (flags != 0) {
            noted_[process] = flags;
        } else if (found != noted_.end()) {
            noted_.erase(found);
        }
    }

private:
    static constexpr std::uint8_t kForeign = 1;
    static constexpr std::uint8_t kNotGiven = 2;
    static constexpr std::uint8_t kUnreadable = 4;
    std::unordered_map<std::uint64_t, std::uint8_t> noted_;
    std::uint64_t last_ = 0;
    bool has_last_ = false;
    bool last_gave_ = false;
};

// A release's fields as build_record finds them.
struct ReleaseFields {
    std::array<std::string_view, kTenderFields> texts{};
    std::array<bool, kTenderFields> given{};
    std::array<FoundMoney, kTenderFields> amounts{};

    std::expected<std::string_view, std::string> text(std::size_t i, std::string_view) const { return texts[i]; }
    std::expected<std::optional<std::string_view>, std::string> maybe_text(std::size_t i, std::string_view) const {
        if (!given[i]) return std::nullopt;
        return texts[i];
    }
    std::expected<FoundMoney, std::string> money(std::size_t i, std::string_view) const { return amounts[i]; }
};

bool is_inr(std::string_view currency) {
    return currency.size() == 3 && (currency[0] | 0x20) == 'i' && (currency[1] | 0x20) == 'n' &&
           (currency[2] | 0x20) == 'r';
}

// "ocds-f5kvwu" of "ocds-f5kvwu-2021_X": an OCDS prefix is "ocds-" and six
// characters; another ocid's publisher is what comes before its first hyphen.
std::string_view ocid_prefix(std::string_view ocid) {
    std::size_t from = 0;
    if (ocid.size() >= 5 && std::equal(ocid.begin(), ocid.begin() + 5, "ocds-", [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
        from = 5;
    }
    return ocid.substr(0, ocid.find('-', from));
}

class OcdsReader final : public RecordReader {
public:
    OcdsReader(const ReaderOptions& options, bool parallel) : picker_(options), parallel_(parallel) {}

    Read read(std::string_view& bytes, bool at_end, TextArena* arena) override {
        if (!mark_checked_) {
            if (!skip_byte_order_mark(bytes, at_end)) return Read::more;
            mark_checked_ = true;
            return Read::skip;
        }
        if (next_release_ < releases_.size()) return next_in_record(bytes, arena);
        const char* const start = bytes.data();
        const char* const end = start + bytes.size();
        const char* p = json_skim::skip_space(start, end);
        if (p == end && place_ != Place::between) return ended_inside(at_end);
        if (p != start) {
            bytes.remove_prefix(static_cast<std::size_t>(p - start));
            return Read::skip;
        }
        switch (place_) {
            case Place::between: return top_value(bytes, at_end, arena);
            case Place::element: return element(bytes, at_end, arena);
            case Place::after_element:
                if (*p == ',') return take(bytes, past_space(bytes, p + 1), Place::element, at_end);
                if (*p == ']') return close_array(bytes, at_end);
                return broken("not valid JSON");
            case Place::tail: return tail(bytes, at_end);
        }
        return broken("not valid JSON");
    }

    // In a document, what comes before its array's first element is its head,
    // so that the quick load's parts start inside the array.
    [[nodiscard]] bool past_head() const override { return mark_checked_ && (parallel_ || place_ != Place::between); }
    // A copy inside a document's array reads parts of that document only:
    // past its end a part would read the next document's releases without
    // its package's publisher, so a value there is a fault, which sends the
    // file to the plain load.
    [[nodiscard]] std::unique_ptr<RecordReader> copy() const override {
        auto copied = std::make_unique<OcdsReader>(*this);
        copied->one_document_ = starts() == Starts::where_found;
        return copied;
    }
    [[nodiscard]] Starts starts() const override {
        if (place_ == Place::element || place_ == Place::after_element) return Starts::where_found;
        return parallel_ && place_ == Place::between ? Starts::after_most_line_breaks : Starts::only_where_read;
    }
    // An element of the array: `,{"ocid":`, white space allowed between.
    // Most releases and records name their ocid first, and little else
    // inside one looks so.
    [[nodiscard]] std::size_t find_start(std::string_view bytes) const override {
        constexpr std::string_view kName = "\"ocid\"";
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        for (std::size_t at = bytes.find(kName); at != std::string_view::npos; at = bytes.find(kName, at + 1)) {
            const char* after = json_skim::skip_space(begin + at + kName.size(), end);
            if (after == end || *after != ':') continue;
            const char* before = begin + at;
            while (before != begin && json_skim::is_space(before[-1])) --before;
            if (before == begin || *--before != '{') continue;
            const char* const open = before;
            while (before != begin && json_skim::is_space(before[-1])) --before;
            if (before != begin && before[-1] == ',') return static_cast<std::size_t>(open - begin);
        }
        return std::string_view::npos;
    }
    // A release is a kilobyte or more of JSON, of which a tender keeps a tenth or so.
    [[nodiscard]] Density density() const override { return {.bytes_per_record = 1024, .bytes_per_text_byte = 8}; }

private:
    enum class Place {
        between,        // between a file's values
        element,        // at an element of an array of releases or records (after '[' or ',')
        after_element,  // after one, at ',' or ']'
        tail,           // past a package's array: its other members, to its '}'
    };

    Read broken(std::string_view why) {
        fault = why;
        return Read::broken;
    }
    Read faulty(std::string why) {
        fault = std::move(why);
        return Read::fault;
    }
    // A value that did not read whole, `p` where its reading stopped.
    Read failed(Pick pick, bool at_end, const char* p = nullptr, const char* end = nullptr) {
        if (pick == Pick::more && !at_end) return Read::more;
        if (pick == Pick::too_deep) {
            return broken(fmt::format("nested deeper than {} levels", json_text::kMaxDepth));
        }
        if (pick == Pick::invalid && p != end && static_cast<unsigned char>(*p) >= 0x80 &&
            byte_scan::utf8_sequence(p, end) == 0) {
            // Bytes cut short may yet be UTF-8: which fault it is waits for them.
            if (!at_end && json_skim::detail::utf8_cut_short(p, end)) return Read::more;
            return broken("not valid UTF-8");
        }
        return broken("not valid JSON");
    }
    // The bytes end inside an array or a package: more may come, or the file ends there.
    Read ended_inside(bool at_end) { return at_end ? broken("not valid JSON") : Read::more; }

    // Takes `taken` bytes and moves to `place`. Inside an array or a package
    // a read takes its bytes only when what follows them is in sight, so that
    // the file's last read is always one that sees its end: a file cut short
    // inside a package is then told, not taken for a whole one.
    Read take(std::string_view& bytes, std::size_t taken, Place place, bool at_end, Read read = Read::skip) {
        if (place != Place::between && json_skim::skip_space(bytes.data() + taken, bytes.data() + bytes.size()) ==
                                           bytes.data() + bytes.size()) {
            return ended_inside(at_end);
        }
        bytes.remove_prefix(taken);
        place_ = place;
        return read;
    }

    // A value of the file's own: a package, a release or record, or an array of them.
    Read top_value(std::string_view& bytes, bool at_end, TextArena* arena) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        if (one_document_ && document_read_) return broken("a value after the document that a part was read from");
        if (*p == '[') {
            in_package_ = false;
            just_opened_ = true;
            return take(bytes, 1, Place::element, at_end);
        }
        if (*p != '{') {
            const Pick pick = from(json_skim::skip_value(p, end, 0, at_end));
            if (pick != Pick::ok) return failed(pick, at_end, p, end);
            return take(bytes, taken_through_line_end(bytes, p), Place::between, at_end, faulty("not a JSON object"));
        }
        const Pick pick = picker_.read(p, end, 0, true);
        if (pick == Pick::package) {
            const Read read = take(bytes, static_cast<std::size_t>(p - bytes.data()), Place::element, at_end);
            if (read != Read::skip) return read;
            std::string held;
            const Picked& name = picker_[kPublisherName];
            publisher_ = name.is_string() ? std::string(string_text(name, held)) : std::string();
            in_package_ = true;
            just_opened_ = true;
            return read;
        }
        if (pick != Pick::ok) return failed(pick, at_end, p, end);
        const std::string_view value(bytes.data(), static_cast<std::size_t>(p - bytes.data()));
        return picked(bytes, value, taken_through_line_end(bytes, p), arena);
    }

    // The bytes to a value's end and the blanks after it up to the line's
    // end: a line of JSON Lines is read whole, so the next read starts on a
    // line of its own.
    static std::size_t past_space(std::string_view bytes, const char* p) {
        return static_cast<std::size_t>(json_skim::skip_space(p, bytes.data() + bytes.size()) - bytes.data());
    }

    static std::size_t taken_through_line_end(std::string_view bytes, const char* p) {
        const char* const end = bytes.data() + bytes.size();
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
        if (p != end && *p == '\n') ++p;
        return static_cast<std::size_t>(p - bytes.data());
    }

    Read element(std::string_view& bytes, bool at_end, TextArena* arena) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        if (*p == ']') {
            if (!just_opened_) return broken("not valid JSON");  // a ',' before it
            return close_array(bytes, at_end);
        }
        const std::size_t open = in_package_ ? 2 : 1;
        Pick pick = Pick::ok;
        if (*p == '{') {
            pick = picker_.read(p, end, open, false);
        } else {
            pick = from(json_skim::skip_value(p, end, open));
        }
        if (pick != Pick::ok) return failed(pick, at_end, p, end);
        const std::string_view value(bytes.data(), static_cast<std::size_t>(p - bytes.data()));
        // The ',' after it goes with it, and the blanks to the next element,
        // where a part of the quick load finds one to start at; a ']' is
        // left for a read of its own.
        const char* const after = json_skim::skip_space(p, end);
        if (after == end) return ended_inside(at_end);
        if (*after != ',' && *after != ']') return broken("not valid JSON");
        const std::size_t taken = *after == ',' ? past_space(bytes, after + 1) : value.size();
        const Place next = *after == ',' ? Place::element : Place::after_element;
        if (json_skim::skip_space(bytes.data() + taken, end) == end) return ended_inside(at_end);
        just_opened_ = false;
        place_ = next;
        if (*value.data() != '{') {
            bytes.remove_prefix(taken);
            return faulty("not a JSON object");
        }
        return picked(bytes, value, taken, arena);
    }

    Read close_array(std::string_view& bytes, bool at_end) {
        document_read_ = !in_package_;
        return take(bytes, 1, in_package_ ? Place::tail : Place::between, at_end);
    }

    // A package's members after its array: each ",name:value" a read of its own.
    Read tail(std::string_view& bytes, bool at_end) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        if (*p == '}') {
            // Releases outside a package have no publisher.
            publisher_.clear();
            document_read_ = true;
            return take(bytes, taken_through_line_end(bytes, p + 1), Place::between, at_end);
        }
        if (*p != ',') return broken("not valid JSON");
        p = json_skim::skip_space(p + 1, end);
        if (p == end) return ended_inside(at_end);
        json_skim::StringToken key;
        if (*p != '"') return broken("not valid JSON");
        if (const json_skim::Status status = json_skim::string(p, end, key); status != json_skim::Status::ok) {
            return failed(from(status), at_end, p, end);
        }
        p = json_skim::skip_space(p, end);
        if (p == end) return ended_inside(at_end);
        if (*p != ':') return broken("not valid JSON");
        p = json_skim::skip_space(p + 1, end);
        if (p == end) return ended_inside(at_end);
        if (const json_skim::Status status = json_skim::skip_value(p, end, 1); status != json_skim::Status::ok) {
            return failed(from(status), at_end, p, end);
        }
        return take(bytes, static_cast<std::size_t>(p - bytes.data()), Place::tail, at_end);
    }

    // An object read whole, `taken` bytes from the start of `bytes` with what
    // follows it: a release, or a record whose releases are then given one a read.
    Read picked(std::string_view& bytes, std::string_view value, std::size_t taken, TextArena* arena) {
        const bool record = picker_[kOcid].present() &&
                            (picker_[kCompiledRelease].present() || picker_[kReleases].present());
        if (!record) {
            bytes.remove_prefix(taken);
            return read_release(value, {}, arena);
        }
        const auto offset = [&](const Picked& part) {
            return std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(part.at - bytes.data()),
                                                       static_cast<std::size_t>(part.end - part.at));
        };
        releases_.clear();
        next_release_ = 0;
        if (const Picked& compiled = picker_[kCompiledRelease]; compiled.is_object()) {
            releases_.push_back(offset(compiled));
        } else {
            const std::vector<Picked>& embedded = picker_.rows(kEmbeddedReleases);
            for (const Picked& part : embedded) releases_.push_back(offset(part));
        }
        std::string held;
        if (!picker_[kOcid].is_string()) {
            releases_.clear();
            bytes.remove_prefix(taken);
            return faulty(R"("ocid" is not a string)");
        }
        record_ocid_ = std::string(string_text(picker_[kOcid], held));
        record_taken_ = taken;
        if (releases_.empty()) {
            // A record with nothing in it is a release that holds no tender.
            ++notes.releases_without_tender;
            bytes.remove_prefix(taken);
            return Read::skip;
        }
        return next_in_record(bytes, arena);
    }

    // The next release of the record at the start of `bytes`; the record's
    // bytes are taken with its last.
    Read next_in_record(std::string_view& bytes, TextArena* arena) {
        for (;;) {
            const auto [at, size] = releases_[next_release_++];
            const bool last = next_release_ == releases_.size();
            const std::string_view value = bytes.substr(at, size);
            Read read = Read::skip;
            if (value.front() != '{') {
                read = faulty("not a JSON object");
            } else {
                const char* p = value.data();
                // Read whole before: it cannot fail now.
                (void)picker_.read(p, value.data() + value.size(), 0, false);
                read = read_release(value, record_ocid_, arena);
            }
            if (last) {
                releases_.clear();
                next_release_ = 0;
                bytes.remove_prefix(record_taken_);
                return read;
            }
            if (read != Read::skip) return read;
        }
    }

    // The release whose members the picker holds, `value` its bytes;
    // `record_ocid` the ocid of the record it is one of, if any.
    Read read_release(std::string_view value, std::string_view record_ocid, TextArena* arena) {
        const Picker& picks = picker_;
        if (const auto twice = picks.given_twice()) return faulty(fmt::format("member \"{}\" given twice", *twice));
        const Picked& tender_value = picks[kTender];
        if (!picks[kOcid].present() && record_ocid.empty()) return faulty(R"(the release has no "ocid")");
        std::string ocid_held;
        std::string_view ocid = record_ocid;
        if (picks[kOcid].present()) {
            if (!picks[kOcid].is_string()) return faulty(R"("ocid" is not a string)");
            ocid = string_text(picks[kOcid], ocid_held);
        }
        if (ocid.empty()) return faulty(R"("ocid" is empty)");
        if (tender_value.is_null()) {
            ++notes.releases_without_tender;
            return Read::skip;
        }
        if (!tender_value.is_object()) return faulty(R"("tender" is not an object)");

        ReleaseFields found;
        for (FoundMoney& money : found.amounts) money.known = false;  // OCDS has no EMD
        std::uint32_t stated = bit(kIdAt) | bit(kPortalAt) | bit(kHashAt);
        const std::uint64_t process = byte_scan::hash(ocid);
        // The field from the first of these values that is given.
        const auto first_text = [&](std::size_t field, std::initializer_list<const Picked*> values) {
            for (const Picked* given : values) {
                if (given == nullptr) continue;
                if (auto text = given_text(*given, held_[field])) {
                    found.texts[field] = *text;
                    stated |= bit(field);
                    return true;
                }
            }
            return false;
        };
        enum PartyMember : std::size_t { kName = 1, kLocality = 2 };

        if (!first_text(kIdAt, {&picks[kTenderId]})) found.texts[kIdAt] = ocid;
        (void)first_text(kTitleAt, {&picks[kTitle], &picks[kDescription]});
        (void)first_text(kMinistryAt, {&picks[kBuyerName], &picks[kProcuringEntityName], party("buyer", kName),
                                       party("procuringEntity", kName)});

        // The value: rupees unless another currency is named.
        const Picked& amount = picks[kAmount];
        if (!amount.is_null() && (picks.mapped() & bit(kValueAt)) == 0) {
            stated |= bit(kValueAt);
            std::string currency_held;
            std::optional<std::string_view> currency;
            if (!picks[kCurrency].is_null()) {
                currency = scalar_text(picks[kCurrency], currency_held);
                if (!currency) currency = picks[kCurrency].bytes();
            }
            if (currency && !is_inr(*currency)) {
                process_notes_.foreign_value(process, shown(*currency, 16), notes);
            } else if (auto why = money_from(amount, "tender/value/amount", found.amounts[kValueAt], held_[kValueAt])) {
                return faulty(std::move(*why));
            }
        }

        // The closing time, as India's clocks show it.
        if ((picks.mapped() & bit(kClosingAt)) == 0) {
            if (auto why = closing_from(picks[kEndDate], process, found, stated)) return faulty(std::move(*why));
        }

        (void)first_text(kCategoryAt, {&picks[kItemClassification], &picks[kMainCategory]});
        bool placed = false;
        for (int i = 0; i < static_cast<int>(kPlacePaths.size()) && !placed; ++i) {
            placed = first_text(kLocationAt, {&picks[kPlaces + 2 * i], &picks[kPlaces + 2 * i + 1]});
        }
        // The buyer's party; or the buyer itself, which OCDS 1.0 gave whole.
        if (!placed) (void)first_text(kLocationAt, {party("buyer", kLocality), &picks[kBuyerLocality]});
        found.texts[kPortalAt] = publisher_.empty() ? ocid_prefix(ocid) : std::string_view(publisher_);

        const Sha256Digest digest = sha256(value);
        std::array<char, 64> hex{};
        write_hex(digest, hex.data());
        found.texts[kHashAt] = std::string_view(hex.data(), hex.size());

        for (const Picker::UserField& user : picks.user_fields()) {
            if (auto why = user_field(user, process, found, stated)) return faulty(std::move(*why));
        }

        tender = Tender();
        if (auto why = build_record(tender, arena, found)) return faulty(std::move(*why));
        std::int64_t date = std::numeric_limits<std::int64_t>::min();
        if (const Picked& written = picks[kDate]; written.is_string()) {
            std::string date_held;
            if (const auto instant = read_written_date(string_text(written, date_held))) date = *instant;
        }
        release = Release{std::string(ocid), date, stated, digest};
        return Read::tender;
    }

    // The member (1: name, 2: address.locality) of the first party whose
    // roles hold `role`, if any.
    const Picked* party(std::string_view role, std::size_t member) const {
        const std::vector<Picked>& rows = picker_.rows(kParties);
        const std::size_t width = picker_.row_width(kParties);
        for (std::size_t row = 0; row + width <= rows.size(); row += width) {
            if (holds_role(rows[row], role)) return &rows[row + member];
        }
        return nullptr;
    }

    // Whether an array of strings (skimmed already) holds `role`.
    bool holds_role(const Picked& roles, std::string_view role) const {
        if (!roles.present() || *roles.at != '[') return false;
        const char* p = roles.at + 1;
        const char* const end = roles.end;
        std::string held;
        for (;;) {
            p = json_skim::skip_space(p, end);
            if (p == end || *p == ']') return false;
            const char* const start = p;
            if (json_skim::skip_value(p, end) != json_skim::Status::ok) return false;
            if (*start == '"') {
                if (string_text(Picked{start, p}, held) == role) return true;
            }
            p = json_skim::skip_space(p, end);
            if (p != end && *p == ',') ++p;
        }
    }

    // An amount of rupees: a JSON number, or a text as people write one.
    std::optional<std::string> money_from(const Picked& amount, std::string_view path, FoundMoney& money,
                                          std::string& held) {
        money = FoundMoney{.value = 0.0, .written = {}, .known = false};
        if (amount.is_null()) return std::nullopt;
        if (amount.is_number()) {
            const std::string_view written = amount.bytes();
            double value = 0.0;
            const auto [at, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
            // Out of range here is a value too small to tell from zero.
            money = FoundMoney{.value = ec == std::errc() ? value : 0.0, .written = written, .known = true};
            return std::nullopt;
        }
        if (amount.is_string()) {
            const std::string_view text = string_text(amount, held);
            const WrittenAmount read = read_written_amount(text);
            if (read.kind == WrittenAmount::Kind::amount) {
                money = FoundMoney{.value = read.value, .written = text, .known = true};
                return std::nullopt;
            }
            if (read.kind == WrittenAmount::Kind::unknown) return std::nullopt;
            return fmt::format("\"{}\" is not an amount: \"{}\"", path, shown(text, kShownBytes));
        }
        return fmt::format("\"{}\" is not a number or a string", path);
    }

    // A closing time into the fields: read to an instant and shown in IST,
    // else kept as written; not given when absent or null.
    std::optional<std::string> closing_from(const Picked& closing, std::uint64_t process, ReleaseFields& found,
                                            std::uint32_t& stated) {
        std::string& held = held_[kClosingAt];
        std::optional<std::string_view> text;
        if (!closing.is_null()) {
            text = scalar_text(closing, held);
            if (!text) return std::string(R"("tender/tenderPeriod/endDate" is not a string)");
            if (text->find_first_not_of(" \t") == std::string_view::npos) text.reset();
        }
        if (!text) {
            found.given[kClosingAt] = false;
            process_notes_.closing(process, ProcessNotes::Closing::not_given, notes);
            return std::nullopt;
        }
        stated |= bit(kClosingAt);
        found.given[kClosingAt] = true;
        if (const auto instant = read_written_date(*text)) {
            closing_text_ = ist_text(*instant);
            found.texts[kClosingAt] = closing_text_;
            process_notes_.closing(process, ProcessNotes::Closing::given, notes);
        } else {
            found.texts[kClosingAt] = *text;
            process_notes_.closing(process, ProcessNotes::Closing::unreadable, notes);
        }
        return std::nullopt;
    }

    // A field the user mapped from a path, in place of the rule's.
    std::optional<std::string> user_field(const Picker::UserField& user, std::uint64_t process, ReleaseFields& found,
                                          std::uint32_t& stated) {
        const Picked& value = picker_[user.slot];
        const std::size_t field = user.field;
        const bool present = !value.is_null();
        if (present && !value.is_string() && !value.is_number()) {
            return fmt::format("\"{}\" (--field {}) is not a string or a number", shown(user.path, kShownBytes),
                               kTenderFieldNames[field]);
        }
        std::size_t i = 0;
        std::optional<std::string> why;
        const auto take = [&](const auto& described) {
            if (i++ != field) return;
            using Value = std::remove_cvref_t<decltype(std::declval<Tender>().*described.member)>;
            if constexpr (kIsOptionalMoney<Value>) {
                why = money_from(value, user.path, found.amounts[field], held_[field]);
            } else if constexpr (kIsOptionalText<Value>) {
                if (field == kClosingAt) {
                    why = closing_from(value, process, found, stated);
                    return;
                }
                found.given[field] = present;
                if (present) found.texts[field] = *scalar_text(value, held_[field]);
            } else if constexpr (kIsText<Value>) {
                found.texts[field] = present ? *scalar_text(value, held_[field]) : std::string_view();
            }
        };
        std::apply([&](const auto&... described) { (take(described), ...); }, fields_of(static_cast<const Tender*>(nullptr)));
        if (present) {
            stated |= bit(field);
        } else {
            stated &= ~bit(field);
        }
        return why;
    }

    Picker picker_;
    ProcessNotes process_notes_;
    bool parallel_;
    bool mark_checked_ = false;
    Place place_ = Place::between;
    bool in_package_ = false;
    bool just_opened_ = false;
    std::string publisher_;  // the package's publisher.name, given before its releases
    bool one_document_ = false;
    bool document_read_ = false;  // a package or an array has ended
    // The record being given a release at a time: each release's offset and
    // size from the record's start, the next to give, the bytes to take after
    // the last, and the record's ocid.
    std::vector<std::pair<std::size_t, std::size_t>> releases_;
    std::size_t next_release_ = 0;
    std::size_t record_taken_ = 0;
    std::string record_ocid_;
    std::array<std::string, kTenderFields> held_;  // each field's decoded text
    std::string closing_text_;
};

// A JSON document that is no catalogue (a GSTR-2B statement, a
// spreadsheet's export of something else): one fault, at its start.
class NotACatalogue final : public RecordReader {
public:
    Read read(std::string_view&, bool, TextArena*) override {
        fault = "the first value names none of \"tender_id\" or \"property_id\" (our own layout, an object a "
                "line), \"ocid\", \"releases\" or \"records\" (OCDS)";
        return Read::broken;
    }
    [[nodiscard]] bool past_head() const override { return false; }
    [[nodiscard]] std::unique_ptr<RecordReader> copy() const override { return std::make_unique<NotACatalogue>(); }
    [[nodiscard]] Starts starts() const override { return Starts::only_where_read; }
};

// Looks at a file's first value and hands the file to the reader it needs.
class JsonReader final : public RecordReader {
public:
    JsonReader(const ReaderOptions& options, bool document) : options_(options), document_(document) {}

    Read read(std::string_view& bytes, bool at_end, TextArena* arena) override {
        if (!reader_) {
            const std::optional<Layout> layout = look(bytes, at_end);
            if (!layout) return Read::more;
            if (*layout == Layout::own_over_lines && document_) {
                reader_ = std::make_unique<NotACatalogue>();
            } else if (*layout == Layout::own || *layout == Layout::own_over_lines) {
                reader_ = make_json_lines_reader();
            } else {
                reader_ = make_ocds_reader(options_, *layout == Layout::ocds_lines);
            }
        }
        // The notes stay here between reads, and are moved, not copied, to the reader and back.
        reader_->notes = std::move(notes);
        const Read read = reader_->read(bytes, at_end, arena);
        notes = std::move(reader_->notes);
        if (read == Read::tender) {
            tender = std::move(reader_->tender);
            release = std::exchange(reader_->release, std::nullopt);
        } else if (read == Read::auction) {
            auction = std::move(reader_->auction);
        } else if (read == Read::fault || read == Read::broken) {
            fault = std::move(reader_->fault);
        }
        return read;
    }

    [[nodiscard]] bool past_head() const override { return reader_ && reader_->past_head(); }
    [[nodiscard]] std::unique_ptr<RecordReader> copy() const override {
        auto copied = std::make_unique<JsonReader>(options_, document_);
        if (reader_) copied->reader_ = reader_->copy();
        copied->notes = notes;
        return copied;
    }
    [[nodiscard]] Starts starts() const override {
        return reader_ ? reader_->starts() : Starts::only_where_read;
    }
    [[nodiscard]] Density density() const override { return reader_ ? reader_->density() : Density{}; }
    [[nodiscard]] std::size_t find_start(std::string_view bytes) const override {
        return reader_ ? reader_->find_start(bytes) : std::string_view::npos;
    }

private:
    enum class Layout {
        own,             // the program's own JSON Lines
        own_over_lines,  // neither layout's members in a first object over several lines
        ocds,        // OCDS in one document, or values that do not each start a line
        ocds_lines,  // OCDS releases or records one after another, the first on its own line
    };

    // The layout that the first value gives, or none until the bytes tell.
    static std::optional<Layout> look(std::string_view bytes, bool at_end) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            p += 3;
        } else if (!at_end && std::string_view("\xEF\xBB\xBF").starts_with(bytes)) {
            return std::nullopt;
        }
        p = json_skim::skip_space(p, end);
        const auto undecided = [at_end]() -> std::optional<Layout> {
            if (at_end) return Layout::own;
            return std::nullopt;
        };
        if (p == end) return undecided();
        const char* const first = p;
        std::size_t open = 0;
        bool in_array = false;
        if (*p == '[') {
            in_array = true;
            open = 1;
            p = json_skim::skip_space(p + 1, end);
            if (p == end) return undecided();
        }
        if (*p != '{') return Layout::own;
        // The object's members: a package's or a release's names decide at once,
        // the program's own ids rule OCDS out.
        bool ocid = false;
        p = json_skim::skip_space(p + 1, end);
        if (p == end) return undecided();
        if (*p == '}') return Layout::own;
        for (;;) {
            if (*p != '"') return Layout::own;
            json_skim::StringToken key;
            const json_skim::Status status = json_skim::string(p, end, key);
            if (status == json_skim::Status::more) return undecided();
            if (status != json_skim::Status::ok) return Layout::own;
            const std::string_view name = key.inner;
            if (name == "tender_id" || name == "property_id") return Layout::own;
            p = json_skim::skip_space(p, end);
            if (p == end) return undecided();
            if (*p != ':') return Layout::own;
            p = json_skim::skip_space(p + 1, end);
            if (p == end) return undecided();
            if (!ocid && (name == "releases" || name == "records") && *p == '[') return Layout::ocds;
            ocid = ocid || name == "ocid";
            const json_skim::Status skipped = json_skim::skip_value(p, end, open + 1);
            if (skipped == json_skim::Status::more) return undecided();
            // A release too deep is the OCDS reader's to tell of.
            if (skipped == json_skim::Status::too_deep && ocid) return Layout::ocds;
            if (skipped != json_skim::Status::ok) return Layout::own;
            p = json_skim::skip_space(p, end);
            if (p == end) return undecided();
            if (*p == '}') break;
            if (*p != ',') return Layout::own;
            p = json_skim::skip_space(p + 1, end);
            if (p == end) return undecided();
        }
        if (!ocid) {
            const bool over_lines = std::memchr(first, '\n', static_cast<std::size_t>(p - first)) != nullptr;
            return over_lines ? Layout::own_over_lines : Layout::own;
        }
        if (in_array) return Layout::ocds;
        // A release on a line of its own: JSON Lines.
        const bool line_start = first == bytes.data() + (bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0) ||
                                first[-1] == '\n';
        if (std::memchr(first, '\n', static_cast<std::size_t>(p - first)) != nullptr) return Layout::ocds;
        const char* after = p + 1;
        while (after != end && (*after == ' ' || *after == '\t' || *after == '\r')) ++after;
        if (after == end && !at_end) return std::nullopt;
        const bool line_end = after == end || *after == '\n';
        return line_start && line_end ? Layout::ocds_lines : Layout::ocds;
    }

    ReaderOptions options_;
    bool document_;
    std::unique_ptr<RecordReader> reader_;
};

}  // namespace

std::unique_ptr<RecordReader> make_ocds_reader(const ReaderOptions& options, bool parallel) {
    return std::make_unique<OcdsReader>(options, parallel);
}

std::unique_ptr<RecordReader> make_json_reader(const ReaderOptions& options, bool document) {
    return std::make_unique<JsonReader>(options, document);
}

}  // namespace quillon
