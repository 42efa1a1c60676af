/*
 * Turns the JSON text of a statement into documents in one pass, without building a tree of it.
 * The JSON reader calls the event methods; opening a container pushes a frame whose place follows
 * from its parent's place and the current key, and closing it pops the frame. Scalars are judged
 * by the innermost place: money adds into the pending document, strings fill the document, the
 * supplier or the statement, and the rest is passed over or refused. A document joins the list
 * when its object closes, and a supplier's GSTIN and name are written to its documents when the
 * supplier closes. A handler that finds a fault records it with its path and returns false, which
 * ends the reading.
 */
#include "engine/gst/gstr2b.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/gst/gstin.hpp"
#include "text/json_read.hpp"
#include "text/utf8.hpp"

namespace quillon::gst {
namespace {

// Where in the statement a container stands, as far as the reader cares.
enum class Place : std::uint8_t { ignored, root, data, docdata, section, supplier, list, document, items, item };

// The sections, each with the member that lists a supplier's documents
// ("" for impg, whose array holds the documents themselves).
struct Section {
    std::string_view name;
    std::string_view list;
    DocumentType type;
    // Decides whether a document's original number is kept; see Member::original in string().
    bool amendment;
};
constexpr Section kSections[] = {
    {"b2b", "inv", DocumentType::invoice, false},         {"b2ba", "inv", DocumentType::invoice, true},
    {"cdnr", "nt", DocumentType::credit_note, false},     {"cdnra", "nt", DocumentType::credit_note, true},
    {"isd", "doclist", DocumentType::invoice, false},     {"isda", "doclist", DocumentType::invoice, true},
    {"impg", "", DocumentType::bill_of_entry, false},     {"impgsez", "boe", DocumentType::bill_of_entry, false},
};

// The pointer leads into the static table, so it stays valid while section_ holds it.
const Section* section_named(std::string_view name) {
    for (const Section& section : kSections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

// The members of a document (or an item) the reader takes.
enum class Member : std::uint8_t {
    none, number, date, type, reverse, itc, reason, place, original
};

struct MemberName {
    std::string_view name;
    Member member;
};
// The sections name the same thing differently, and this table brings the names down to one Member
// each. A name listed here is also one whose wrong type is a fault, so adding a name makes the
// reader stricter as well as wider.
constexpr MemberName kDocumentMembers[] = {
    {"inum", Member::number},     {"ntnum", Member::number},     {"docnum", Member::number},
    {"boenum", Member::number},   {"dt", Member::date},          {"docdt", Member::date},
    {"boedt", Member::date},      {"typ", Member::type},         {"doctyp", Member::type},
    {"rev", Member::reverse},     {"itcavl", Member::itc},       {"itcelg", Member::itc},
    {"rsn", Member::reason},      {"pos", Member::place},        {"oinum", Member::original},
    {"ontnum", Member::original}, {"odocnum", Member::original},
};

// Asked of every number and most members: by length and first letter
// rather than a walk over the names.
std::optional<std::size_t> head_named(std::string_view name) {
    // The result is the index of the amount in Document::amounts. A name such as "typ" leaves at
    // the length test, without a string comparison.
    if (name.size() == 5) return name == "txval" ? std::optional<std::size_t>(taxable) : std::nullopt;
    // The length is tested first, so name[1] exists. The three GST heads share a g as their second
    // letter, and cess is let through by its whole name.
    if (name.size() != 4 || (name[1] != 'g' && name != "cess")) return std::nullopt;
    switch (name[0]) {
        case 'i': return name == "igst" ? std::optional<std::size_t>(igst) : std::nullopt;
        case 'c': return name == "cgst" ? std::optional<std::size_t>(cgst) : name == "cess" ? std::optional<std::size_t>(cess) : std::nullopt;
        case 's': return name == "sgst" ? std::optional<std::size_t>(sgst) : std::nullopt;
        default: return std::nullopt;
    }
}

Member document_member(std::string_view name) {
    for (const MemberName& known : kDocumentMembers) {
        if (known.name == name) return known.member;
    }
    return Member::none;
}

// Paise from a JSON number's own digits, never through its double.
std::optional<std::int64_t> paise_of_token(std::string_view token) {
    if (token.find_first_of("eE") != std::string_view::npos) {
        // An exponent: rare in a portal's download; written out exactly.
        const std::size_t e = token.find_first_of("eE");
        const int exponent = std::atoi(std::string(token.substr(e + 1)).c_str());
        std::string mantissa(token.substr(0, e));
        // The sign is set aside so that the positions below count digits alone; it is put back in
        // front of the finished text.
        const bool negative = !mantissa.empty() && mantissa.front() == '-';
        if (negative) mantissa.erase(0, 1);
        std::size_t point = mantissa.find('.');
        if (point == std::string::npos) point = mantissa.size();
        std::string digits = mantissa.substr(0, point) + (point < mantissa.size() ? mantissa.substr(point + 1) : "");
        // Where the point falls among the digits once the exponent is applied. For 1.2345e3 the
        // digits are 12345, the point stood after 1 and now stands after 4, so read_paise is given
        // 1234.5.
        long long at = static_cast<long long>(point) + exponent;
        if (at < 0 || at > 20) return at < 0 ? std::optional<std::int64_t>(0) : std::nullopt;
        while (static_cast<long long>(digits.size()) < at) digits.push_back('0');
        std::string text = digits.substr(0, static_cast<std::size_t>(at));
        if (text.empty()) text = "0";
        text += "." + digits.substr(static_cast<std::size_t>(at));
        return read_paise((negative ? "-" : "") + text);
    }
    return read_paise(token);
}

// The most rupees an amount may hold, as read_paise takes them.
constexpr std::uint64_t kMostRupees = 1'000'000'000'000'000;

// Reads one statement: read() moves the result out at the end, so a reader is not used twice. The
// handlers return true to go on and false to stop.
class StatementReader final : public json_text::Events {
public:
    explicit StatementReader(std::string_view file) : file_(file) {}

    std::expected<Statement, Error> read(std::string_view text) {
        // A guess at the documents from the bytes, a portal's document taking
        // some 250: growing the list as it fills moved every document read so
        // far, a tenth of the whole run.
        statement_.documents.reserve(text.size() / 200);
        if (!json_text::read(text, *this)) {
            // A fault is set when a handler refused a value. Without one, it was the text itself
            // that could not be parsed.
            if (fault_) return std::unexpected(Error{*std::move(fault_)});
            return std::unexpected(Error{fmt::format("{}: not a JSON text", file_)});
        }
        // A text can be good JSON and still hold no statement: an object without "data", a
        // top-level array or a bare number all end here.
        if (!saw_data_) return std::unexpected(Error{fmt::format("{}: data: missing", file_)});
        return std::move(statement_);
    }

    bool null() override { return scalar_type("null"); }
    bool boolean(bool) override { return scalar_type("a boolean"); }
    bool number_integer(std::int64_t value) override { return number(std::to_string(value)); }
    bool number_unsigned(std::uint64_t value) override {
        // Whole rupees, as the portal writes most amounts: no text to read.
        if (value <= kMostRupees) return number_paise(static_cast<std::int64_t>(value) * 100, value);
        return number(std::to_string(value));
    }
    bool number_float(double, const std::string& token) override { return number(token); }
    bool string(std::string& value) override;
    // The key stays in key_ until the next one arrives. After a nested container closes it is
    // stale, which does no harm, since an object gives a new key before its next value and the
    // places that are arrays do not look at it.
    bool key(std::string& name) override {
        key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

private:
    // One open container. In an array, count is the index of the element being read, or of the
    // next one between elements; in an object it is not used.
    struct Frame {
        Place place;
        bool array;
        std::size_t count = 0;
        std::string key;  // the member this container is, in an object
    };

    // The JSON path of the open containers, and of the value now starting in
    // the innermost with `starting`. Written only where a document or a
    // fault needs it: a path kept up to date at every container cost more
    // than the rest of the reading.
    const std::string& path(bool starting) {
        path_.clear();
        // Adds one step: an index in brackets when the parent is an array, else the key with a dot
        // before it unless it comes first.
        const auto append = [&](const Frame* parent, std::string_view key) {
            if (parent == nullptr) return;
            if (parent->array) {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, parent->count).ptr;
                path_.push_back('[');
                path_.append(digits, end);
                path_.push_back(']');
                return;
            }
            if (!path_.empty()) path_.push_back('.');
            // The path goes into messages and into Document::where, so a key that is not valid
            // UTF-8 is repaired first.
            if (is_valid_utf8(key)) path_.append(key);
            else path_ += to_valid_utf8(key);
        };
        // Starts at 1 because the outermost container has no name. A frame's step is read from its
        // parent: with b2b's count at 3, the supplier inside it gives b2b[3].
        for (std::size_t k = 1; k < frames_.size(); ++k) append(&frames_[k - 1], frames_[k].key);
        if (starting && !frames_.empty()) append(&frames_.back(), key_);
        return path_;
    }

    // For a fault of a value that is just starting: its own step, from key_ or the array's count,
    // is added to the path. Returns false so that a handler can return the call itself.
    bool fail(std::string_view what) {
        const std::string& at = path(true);
        fault_ = fmt::format("{}: {}: {}", file_, at.empty() ? "(top)" : at, what);
        return false;
    }

    // A fault of the container now closing, at its own path.
    bool fail_here(std::string_view what) {
        fault_ = fmt::format("{}: {}: {}", file_, path(false), what);
        return false;
    }

    // With no container open, the answer is ignored, so a scalar at the top level is passed over.
    Place parent_place() const { return frames_.empty() ? Place::ignored : frames_.back().place; }

    // What a value now starting in the parent is, when the reader takes it.
    Place place_of_child(bool array) const;
    bool open(bool array);
    bool close();
    bool number(const std::string& token);
    bool number_paise(std::int64_t paise, std::uint64_t value);
    bool add_paise(std::int64_t paise);
    // `what` and then `token` name the value in a fault.
    bool scalar_type(std::string_view what, std::string_view token = {});
    bool end_document();
    bool end_supplier();
    // After a value in an array, the next one's index.
    void count_value() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().count;
    }

    // The document being read. The two flags record that its date and number were seen, since
    // end_document cannot tell this from the fields alone.
    struct Pending {
        Document document;
        std::string date;  // as written, kept for the fault
        bool dated = false;
        bool numbered = false;
    };

    // A view of the caller's name, which must outlive the reader.
    std::string_view file_;
    Statement statement_;
    std::vector<Frame> frames_;
    std::string path_;
    std::string key_;
    std::optional<std::string> fault_;
    bool saw_data_ = false;
    // The section last entered. It is read only at places below a section, so it has been set by
    // then, and its old value after the section closes does not matter.
    const Section* section_ = nullptr;
    Pending pending_;
    std::string supplier_gstin_;
    std::string supplier_name_;
    bool supplier_has_gstin_ = false;
    std::size_t supplier_first_ = 0;  // its first document's position
};

// The place follows from the parent's place and key_, so open() must call this before it changes
// either. In b2b the steps run section, supplier, list, document, items, item. In impg the array's
// elements are documents at once, because its list name is empty. Under an ignored container
// everything is ignored, so a familiar key deep inside unused data is not taken for the real one.
Place StatementReader::place_of_child(bool array) const {
    if (frames_.empty()) return array ? Place::ignored : Place::root;
    const Frame& parent = frames_.back();
    switch (parent.place) {
        case Place::root: return key_ == "data" ? Place::data : Place::ignored;
        case Place::data: return key_ == "docdata" ? Place::docdata : Place::ignored;
        case Place::docdata: return section_named(key_) != nullptr ? Place::section : Place::ignored;
        case Place::section: return section_->list.empty() ? Place::document : Place::supplier;
        case Place::supplier: return key_ == section_->list ? Place::list : Place::ignored;
        case Place::list: return Place::document;
        case Place::document: return key_ == "items" ? Place::items : Place::ignored;
        case Place::items: return Place::item;
        case Place::item:
        case Place::ignored: return Place::ignored;
    }
    return Place::ignored;
}

bool StatementReader::open(bool array) {
    const Place place = place_of_child(array);
    const bool wants_array = place == Place::section || place == Place::list || place == Place::items;
    // A place the reader knows must have the right kind of container, or the events that follow
    // would be read at the wrong level.
    if (place != Place::ignored && place != Place::root && wants_array != array) {
        return fail(wants_array ? "not an array" : "not an object");
    }
    // An ignored container is passed over, whatever it holds, unless its key is a member that
    // should hold a plain value; then its content would be lost without a word, so it is a fault.
    if (!frames_.empty() && !frames_.back().array && place == Place::ignored) {
        const Place parent = frames_.back().place;
        if ((parent == Place::document || parent == Place::item) &&
            (document_member(key_) != Member::none || head_named(key_))) {
            return fail(array ? "an array where a value belongs" : "an object where a value belongs");
        }
        if (parent == Place::supplier && (key_ == "ctin" || key_ == "trdnm")) return fail("not a string");
    }
    if (place == Place::root && array) return fail("not an object");
    if (place == Place::section) section_ = section_named(key_);
    if (place == Place::data) saw_data_ = true;
    // Starts afresh, so no amount, flag or text of the document before carries over.
    if (place == Place::document) pending_ = Pending{};
    if (place == Place::supplier || (place == Place::document && section_->list.empty())) {
        supplier_gstin_.clear();
        supplier_name_.clear();
        supplier_has_gstin_ = false;
        // The documents from this position to the end of the list will be this supplier's when it
        // closes.
        supplier_first_ = statement_.documents.size();
    }
    const bool member = !frames_.empty() && !frames_.back().array;
    // The key is copied, not moved: key_ has no later use here, but the frame needs a copy of its
    // own because the next key overwrites key_. An array's element has no key and gets an empty
    // one.
    frames_.push_back(Frame{place, array, 0, member ? key_ : std::string()});
    return true;
}

// The order matters. The document or supplier is finished while its frame is still on the stack,
// because its path is built from the frames. The count goes up after the pop, so that it is the
// parent array's index that moves on.
bool StatementReader::close() {
    const Place place = frames_.back().place;
    if (place == Place::document && !end_document()) return false;
    if (place == Place::supplier && !end_supplier()) return false;
    frames_.pop_back();
    count_value();
    return true;
}

bool StatementReader::end_document() {
    if (!pending_.numbered) return fail_here(section_->list.empty() || section_->name == "impgsez" ? "missing member \"boenum\"" : "missing its number");
    if (!pending_.dated) return fail_here("missing its date");
    Document& document = pending_.document;
    // These fields are filled at the close because members may come in any order, and the number
    // is not settled before then.
    document.normalised = normalise_number(document.number);
    document.section = section_->name;
    document.where = path(false);
    if (section_->list.empty()) document.type = DocumentType::bill_of_entry;
    statement_.documents.push_back(std::move(document));
    return true;
}

bool StatementReader::end_supplier() {
    if (!supplier_has_gstin_) {
        if (section_->list.empty()) return true;
        return fail_here("missing member \"ctin\"");
    }
    // The supplier is noted with its path and reading goes on; its documents keep the GSTIN as it
    // was given, in capitals.
    if (const auto fault = gstin_fault(supplier_gstin_)) {
        statement_.gstin_faults.push_back({supplier_gstin_, path(false), std::string(*fault)});
    }
    // Done at the close rather than as each document is added, because "ctin" and "trdnm" may
    // stand after the list of documents in the object.
    for (std::size_t k = supplier_first_; k < statement_.documents.size(); ++k) {
        statement_.documents[k].gstin = supplier_gstin_;
        statement_.documents[k].name = supplier_name_;
    }
    return true;
}

// Handles a scalar that no other handler took. It is a fault if the key is one whose value should
// have another type, or if it stands in an array that should hold objects; otherwise it is counted
// and passed over. So null for "inum" stops the reading, and null for an unused member does not.
bool StatementReader::scalar_type(std::string_view what, std::string_view token) {
    const Place parent = parent_place();
    bool known = false;
    if (parent == Place::document || parent == Place::item) {
        known = document_member(key_) != Member::none || head_named(key_).has_value();
    } else if (parent == Place::supplier) {
        known = key_ == "ctin" || key_ == "trdnm";
    } else if (parent == Place::section || parent == Place::list || parent == Place::items) {
        return fail(fmt::format("{}{} where an object belongs", what, token));
    } else if (parent == Place::docdata) {
        known = section_named(key_) != nullptr;
        if (known && what == "null") {
            count_value();
            return true;  // a section the portal left out
        }
        if (known) return fail(fmt::format("{}{} where an array belongs", what, token));
    }
    if (known) return fail(fmt::format("{}{} where a value of another type belongs", what, token));
    count_value();
    return true;
}

bool StatementReader::number(const std::string& token) {
    const Place parent = parent_place();
    // A number is taken only as money. For any other key it goes to scalar_type, which refuses it
    // under a member such as "inum" and passes over it elsewhere.
    if ((parent == Place::document || parent == Place::item) && head_named(key_)) {
        const auto paise = paise_of_token(token);
        if (!paise) return fail(fmt::format("{} is not an amount of rupees", token));
        return add_paise(*paise);
    }
    return scalar_type("the number ", token);
}

// The same choice as number(), for an amount already in paise. The value comes along so that a
// fault can show it as a number of rupees.
bool StatementReader::number_paise(std::int64_t paise, std::uint64_t value) {
    const Place parent = parent_place();
    if ((parent == Place::document || parent == Place::item) && head_named(key_)) return add_paise(paise);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return scalar_type("the number ", std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

bool StatementReader::add_paise(std::int64_t paise) {
    // The key has been checked by both callers, so head_named has a value here. A document's own
    // amounts and those of its items go into the same sum: items with igst 90 and 45 leave 13500
    // paise.
    std::int64_t& sum = pending_.document.amounts[*head_named(key_)];
    if (__builtin_add_overflow(sum, paise, &sum)) return fail("the amounts add up past what is held");
    count_value();
    return true;
}

// May take the string's contents by moving from it, so value is not to be used after a branch that
// moved it.
bool StatementReader::string(std::string& value) {
    const Place parent = parent_place();
    if (parent == Place::data) {
        if (key_ == "gstin") statement_.gstin = std::move(value);
        else if (key_ == "rtnprd") statement_.period = std::move(value);
        else if (key_ == "gendt") statement_.generated = std::move(value);
        count_value();
        return true;
    }
    if (parent == Place::supplier || (parent == Place::document && section_->list.empty())) {
        if (key_ == "ctin") {
            // gstin_fault accepts capitals alone, so small ASCII letters are raised first. Other
            // bytes stay as they are.
            for (char& c : value) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            supplier_gstin_ = std::move(value);
            supplier_has_gstin_ = true;
            count_value();
            return true;
        }
        if (key_ == "trdnm") {
            supplier_name_ = std::move(value);
            count_value();
            return true;
        }
    }
    // Money in quotes is refused rather than converted, here for items and under Member::none for
    // the document itself.
    if (parent == Place::item && head_named(key_)) return fail(fmt::format("\"{}\" is not a number", to_valid_utf8(value)));
    if (parent != Place::document) return scalar_type("a string");
    Document& document = pending_.document;
    switch (document_member(key_)) {
        case Member::number:
            // impgsez bills of entry and the ISD's documents name their number
            // by the section's own member; any of them counts.
            document.number = std::move(value);
            pending_.numbered = true;
            break;
        case Member::date: {
            // The shape is tested before read_day is asked: a string with the year first has a
            // digit at index 2 and is refused here, whatever read_day would make of it.
            const auto day = value.size() == 10 && value[2] == '-' && value[5] == '-' ? read_day(value) : std::nullopt;
            if (!day) return fail(fmt::format("\"{}\" is not a date", to_valid_utf8(value)));
            document.day = *day;
            pending_.dated = true;
            break;
        }
        // A type other than these three leaves the document's type as it was.
        case Member::type:
            if (value == "C" || value == "ISDC") document.type = DocumentType::credit_note;
            else if (value == "D") document.type = DocumentType::debit_note;
            break;
        case Member::reverse: document.reverse_charge = value == "Y"; break;
        case Member::itc: document.itc_available = std::move(value); break;
        case Member::reason: document.itc_reason = std::move(value); break;
        case Member::place: document.place = std::move(value); break;
        case Member::original:
            // Outside the amendment sections the value is dropped, and this is no fault.
            if (section_->amendment) document.original_number = std::move(value);
            break;
        case Member::none:
            if (head_named(key_)) return fail(fmt::format("\"{}\" is not a number", to_valid_utf8(value)));
            break;
    }
    count_value();
    return true;
}

}  // namespace

// Each call has a reader of its own, so nothing is shared between statements.
std::expected<Statement, Error> read_gstr2b(std::string_view text, std::string_view file) {
    return StatementReader(file).read(text);
}

}  // namespace quillon::gst
