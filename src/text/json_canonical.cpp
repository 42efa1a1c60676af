#include "text/json_canonical.hpp"

#include <algorithm>
#include <cstring>

#include "text/json_write.hpp"

namespace quillon::json_text {

// The record CanonicalText keeps: a scalar is 'S', its length in four
// bytes and its text as the writer prints it; a member name is 'K', its
// length and its bytes unescaped (they are sorted on); an object or array is
// '{' or '[' and the offset just past its contents, filled in when it
// closes. Four-byte lengths hold any line the program reads (at most 4 MiB).
namespace {

constexpr std::size_t kRecordHeader = 1 + sizeof(std::uint32_t);

// `at` is where the entry's tag is; the length follows it.
void put_length(std::string& record, std::size_t at, std::size_t value) {
    const auto length = static_cast<std::uint32_t>(value);
    std::memcpy(record.data() + at + 1, &length, sizeof length);
}

std::size_t length_at(const std::string& record, std::size_t at) {
    std::uint32_t length = 0;
    std::memcpy(&length, record.data() + at + 1, sizeof length);
    return length;
}

// Where the entry that starts at `at` ends.
std::size_t past(const std::string& record, std::size_t at) {
    const std::size_t length = length_at(record, at);
    return record[at] == '{' || record[at] == '[' ? length : at + kRecordHeader + length;
}

}  // namespace

void CanonicalText::scalar_text(std::string_view text) {
    const std::size_t at = record_.size();
    record_.append(kRecordHeader, 'S');
    put_length(record_, at, text.size());
    record_.append(text);
}

bool CanonicalText::null() {
    scalar_text("null");
    return true;
}

bool CanonicalText::boolean(bool value) {
    scalar_text(value ? "true" : "false");
    return true;
}

bool CanonicalText::number_integer(std::int64_t value) {
    std::string text;
    append_integer(text, value);
    scalar_text(text);
    return true;
}

bool CanonicalText::number_unsigned(std::uint64_t value) {
    std::string text;
    append_integer(text, value);
    scalar_text(text);
    return true;
}

bool CanonicalText::number_float(double value, const std::string&) {
    std::string text;
    append_double(text, value);
    scalar_text(text);
    return true;
}

bool CanonicalText::string(std::string& value) {
    std::string text;
    append_string(text, value);
    scalar_text(text);
    return true;
}

bool CanonicalText::key(std::string& name) {
    const std::size_t at = record_.size();
    record_.append(kRecordHeader, 'K');
    put_length(record_, at, name.size());
    record_.append(name);
    return true;
}

bool CanonicalText::open(char tag) {
    open_.push_back(record_.size());
    record_.append(kRecordHeader, tag);
    return true;
}

bool CanonicalText::close() {
    put_length(record_, open_.back(), record_.size());
    open_.pop_back();
    return true;
}

bool CanonicalText::start_object(std::size_t) { return open('{'); }
bool CanonicalText::end_object() { return close(); }
bool CanonicalText::start_array(std::size_t) { return open('['); }
bool CanonicalText::end_array() { return close(); }

void CanonicalText::clear() {
    record_.clear();
    open_.clear();
}

void CanonicalText::append_to(std::string& out) const {
    if (complete()) write(out, 0);
}

std::size_t CanonicalText::write(std::string& out, std::size_t at) const {
    const char tag = record_[at];
    const std::size_t end = past(record_, at);
    if (tag == 'S') {
        out.append(record_, at + kRecordHeader, end - at - kRecordHeader);
        return end;
    }
    if (tag == '[') {
        out.push_back('[');
        for (std::size_t element = at + kRecordHeader; element < end;) {
            if (element != at + kRecordHeader) out.push_back(',');
            element = write(out, element);
        }
        out.push_back(']');
        return end;
    }
    // An object: its members sorted by name, stably, so that of a repeated
    // name the last one written in the text is the last of its run.
    struct Member {
        std::string_view name;
        std::size_t value;
    };
    std::vector<Member> members;
    for (std::size_t name = at + kRecordHeader; name < end;) {
        const std::size_t value = past(record_, name);
        members.push_back({std::string_view(record_).substr(name + kRecordHeader, value - name - kRecordHeader), value});
        name = past(record_, value);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.name < b.name; });
    out.push_back('{');
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
        if (!first) out.push_back(',');
        first = false;
        append_string(out, members[i].name);
        out.push_back(':');
        write(out, members[i].value);
    }
    out.push_back('}');
    return end;
}

}  // namespace quillon::json_text
