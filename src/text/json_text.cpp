#include "text/json_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/unicode.hpp"

namespace quillon::json_text {
namespace {

// A finite double as its shortest round-trip digits: value = d.ddd × 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;  // at least one digit, no leading zero unless the value is zero
    int exponent = 0;
};

Decimal decompose(double value) {
    std::array<char, 64> buf{};
    // Scientific form always gives digits and exponent apart; the writer picks
    // the layout itself because the library's choice follows other rules.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    (void)ec;  // 64 bytes always hold a double
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') d.digits.push_back(c);
    }
    const auto exp_text = text.substr(e + 1);
    const char* first = exp_text.data();
    if (*first == '+') ++first;
    std::from_chars(first, exp_text.data() + exp_text.size(), d.exponent);
    return d;
}

void append_fixed(std::string& out, const Decimal& d, bool keep_point_zero) {
    if (d.negative) out.push_back('-');
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent >= 0) {
        const int int_len = d.exponent + 1;
        if (n <= int_len) {
            out.append(d.digits);
            out.append(static_cast<std::size_t>(int_len - n), '0');
            if (keep_point_zero) out.append(".0");
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(int_len));
            out.push_back('.');
            out.append(d.digits, static_cast<std::size_t>(int_len));
        }
    } else {
        out.append("0.");
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits);
    }
}

void append_exponent(std::string& out, const Decimal& d) {
    if (d.negative) out.push_back('-');
    out.push_back(d.digits.front());
    if (d.digits.size() > 1) {
        out.push_back('.');
        out.append(d.digits, 1);
    }
    out.push_back('e');
    out.push_back(d.exponent < 0 ? '-' : '+');
    out.append(std::to_string(std::abs(d.exponent)));
}

template <class Int>
void append_integer(std::string& out, Int value) {
    std::array<char, 24> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ec;
    out.append(buf.data(), end);
}

// Builds the value from nlohmann's SAX events (the library's parser) or the
// same events from Reader. The library's own parser is iterative; counting
// depth here refuses a line nested too deep before the tree (and a
// recursive destructor) could ever get that deep.
class BoundedDomBuilder final : public Events {
public:
    using json = nlohmann::json;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(json::number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) override { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) override { return put(json(v)); }
    bool string(json::string_t& v) override { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(json::string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    json take() { return std::move(root_); }

private:
    json* place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // Assignment, not insertion: a repeated member name keeps the later value.
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& container) {
        if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> stack_;
    std::string key_;
};

// A strict JSON reader (RFC 8259, as the library reads it) that sends the
// same events as the library's parser to the builder. The library's lexer
// appended each byte of each token to a buffer one call at a time, and that
// was most of the time the MCP server spent on a request line; this copies
// runs of plain string bytes at once. The library's parser stays as the
// reference (parse_with_library) that the tests hold this one to.
// The bytes a string token takes as they are: ASCII other than '"', '\\'
// and the control characters.
constexpr auto kPlainAscii = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Eight bytes at once, lowest address in the lowest byte.
inline std::uint64_t load_word(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// Flags (by its high bit) each byte of `word` that is below `n` (at most
// 0x80), and each that is equal to `equal` (below 0x80). A flag can be false
// only above the lowest true one (a borrow runs upwards from a byte that is
// flagged), so the lowest flag is exact.
constexpr std::uint64_t below(std::uint64_t word, std::uint64_t n) { return (word - kOnes * n) & ~word & kHighs; }
constexpr std::uint64_t equal(std::uint64_t word, char c) {
    return below(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}

// Of the eight bytes at `bytes`, those that a string token does not take as
// they are (not in kPlainAscii): tested at once, since most of a string
// token is plain and a byte at a time was most of the time a request line
// took to read.
inline std::uint64_t special_bytes(const char* bytes) {
    const std::uint64_t word = load_word(bytes);
    return (word & kHighs) | below(word, 0x20) | equal(word, '"') | equal(word, '\\');
}

// Of the eight bytes at `bytes`, those that the writer escapes.
inline std::uint64_t escaped_bytes(const char* bytes) {
    const std::uint64_t word = load_word(bytes);
    return below(word, 0x20) | equal(word, '"') | equal(word, '\\');
}

class Reader {
public:
    Reader(std::string_view text, Events& builder)
        : p_(text.data()), end_(text.data() + text.size()), builder_(builder) {}

    bool document() {
        skip_white_space();
        if (!value()) return false;
        skip_white_space();
        return p_ == end_;
    }

private:
    void skip_white_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // Recursion is bounded here, whatever the events do.
    bool value() {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return nested(&Reader::object);
            case '[': return nested(&Reader::array);
            case '"': {
                std::string text;
                return string(text) && builder_.string(text);
            }
            case 't': return literal("true") && builder_.boolean(true);
            case 'f': return literal("false") && builder_.boolean(false);
            case 'n': return literal("null") && builder_.null();
            default: return number();
        }
    }

    bool nested(bool (Reader::*container)()) {
        if (depth_ >= kMaxDepth) return false;
        ++depth_;
        const bool read = (this->*container)();
        --depth_;
        return read;
    }

    bool object() {
        ++p_;
        if (!builder_.start_object(static_cast<std::size_t>(-1))) return false;
        skip_white_space();
        if (take('}')) return builder_.end_object();
        for (;;) {
            std::string key;
            if (p_ == end_ || *p_ != '"' || !string(key) || !builder_.key(key)) return false;
            skip_white_space();
            if (!take(':')) return false;
            skip_white_space();
            if (!value()) return false;
            skip_white_space();
            if (take('}')) return builder_.end_object();
            if (!take(',')) return false;
            skip_white_space();
        }
    }

    bool array() {
        ++p_;
        if (!builder_.start_array(static_cast<std::size_t>(-1))) return false;
        skip_white_space();
        if (take(']')) return builder_.end_array();
        for (;;) {
            if (!value()) return false;
            skip_white_space();
            if (take(']')) return builder_.end_array();
            if (!take(',')) return false;
            skip_white_space();
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u", or -1.
    long hex4() {
        if (end_ - p_ < 4) return -1;
        long code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(p_[i]);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        p_ += 4;
        return code;
    }

    // The length of the well-formed UTF-8 sequence that starts at p_ with a
    // byte of 0x80 or above, or 0 (RFC 3629: no overlong forms, surrogates
    // or values above U+10FFFF).
    std::size_t utf8_sequence() const {
        const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto in = [](unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; };
        const std::ptrdiff_t left = end_ - p_;
        const unsigned char lead = byte(0);
        if (in(lead, 0xC2, 0xDF)) return left >= 2 && in(byte(1), 0x80, 0xBF) ? 2 : 0;
        if (in(lead, 0xE0, 0xEF)) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            return left >= 3 && in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (in(lead, 0xF0, 0xF4)) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            return left >= 4 && in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    // A string token at p_ (on its opening quote), decoded into `out`.
    bool string(std::string& out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ != end_) {
                if (end_ - p_ >= 8) {
                    const std::uint64_t flagged = special_bytes(p_);
                    if (flagged == 0) {
                        p_ += 8;
                        continue;
                    }
                    p_ += std::countr_zero(flagged) / 8;  // on the first byte that is not plain
                }
                const auto c = static_cast<unsigned char>(*p_);
                if (kPlainAscii[c]) {
                    ++p_;
                    continue;
                }
                if (c < 0x80) break;  // '"', '\\' or a control character
                const std::size_t length = utf8_sequence();
                if (length == 0) return false;
                p_ += length;
            }
            out.append(run, p_);
            if (p_ == end_) return false;
            const char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') return false;  // a raw control character
            if (p_ == end_) return false;
            switch (*p_++) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    long code = hex4();
                    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        // A high surrogate counts only with the low one after it.
                        if (!literal("\\u")) return false;
                        const long low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    unicode::append_utf8(out, static_cast<char32_t>(code));
                    break;
                }
                default: return false;
            }
        }
    }

    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    // The grammar's number; an integer becomes the unsigned kind when it is
    // not negative and fits 64 bits, the signed kind when negative and fits,
    // and a float otherwise, which must be finite.
    bool number() {
        const char* start = p_;
        const bool negative = take('-');
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            digits();
        } else {
            return false;
        }
        bool integer = true;
        if (take('.')) {
            integer = false;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integer = false;
            if (!take('+')) (void)take('-');
            if (!digits()) return false;
        }
        if (integer) {
            if (negative) {
                std::int64_t value = 0;
                const auto [at, ec] = std::from_chars(start, p_, value);
                if (ec == std::errc() && at == p_) return builder_.number_integer(value);
            } else {
                std::uint64_t value = 0;
                const auto [at, ec] = std::from_chars(start, p_, value);
                if (ec == std::errc() && at == p_) return builder_.number_unsigned(value);
            }
        }
        // strtod, as the library reads floats: correctly rounded, and the
        // program never leaves the "C" locale, so '.' is the decimal point.
        const std::string token(start, p_);
        const double value = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(value)) return false;
        return builder_.number_float(value, token);
    }

    const char* p_;
    const char* end_;
    Events& builder_;
    int depth_ = 0;
};

}  // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto plain = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c != '"' && c != '\\';
    };
    // Room for the quotes and a few escapes, so that a run of short appends
    // does not grow the string step by step.
    out.reserve(out.size() + text.size() + text.size() / 8 + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Runs that need no escape go in whole, not a byte per call, and are
        // found eight bytes at a time.
        std::size_t run = i;
        for (;;) {
            if (text.size() - run < 8) {
                while (run < text.size() && plain(text[run])) ++run;
                break;
            }
            const std::uint64_t flagged = escaped_bytes(text.data() + run);
            if (flagged != 0) {
                run += static_cast<std::size_t>(std::countr_zero(flagged) / 8);
                break;
            }
            run += 8;
        }
        if (run != i) {
            out.append(text.data() + i, run - i);
            if (run == text.size()) break;
            i = run;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\t': out.append("\\t", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\r': out.append("\\r", 2); break;
            default:  // the other control characters
                out.append("\\u00", 4);
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.push_back('"');
}

void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    const Decimal d = decompose(value);
    if (d.exponent < -5 || d.exponent > 15) {
        append_exponent(out, d);
    } else {
        append_fixed(out, d, true);
    }
}

std::string plain_shortest(double value) {
    std::string out;
    if (!std::isfinite(value)) return "0";
    append_fixed(out, decompose(value), false);
    return out;
}

void append(std::string& out, const nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        case value_t::null:
        case value_t::discarded:
        case value_t::binary: out.append("null"); break;
        case value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); break;
        case value_t::number_integer: append_integer(out, value.get<std::int64_t>()); break;
        case value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); break;
        case value_t::number_float: append_double(out, value.get<double>()); break;
        case value_t::string: append_string(out, value.get_ref<const std::string&>()); break;
        case value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                append(out, element);
            }
            out.push_back(']');
            break;
        }
        case value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                append_string(out, key);
                out.push_back(':');
                append(out, member);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string compact(const nlohmann::json& value) {
    std::string out;
    append(out, value);
    return out;
}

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

bool read(std::string_view text, Events& events) {
    // The library's lexer took a NUL byte for the end of input and accepted
    // whatever followed it; a raw NUL is never valid JSON anywhere.
    if (text.find('\0') != std::string_view::npos) return false;
    // The library skips a UTF-8 byte-order mark before the value; JSON text
    // allows only space, tab, LF and CR there.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    return Reader(text, events).document();
}

std::optional<nlohmann::json> parse(std::string_view text) {
    BoundedDomBuilder builder;
    if (!read(text, builder)) return std::nullopt;
    return builder.take();
}

std::optional<nlohmann::json> parse_with_library(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    BoundedDomBuilder builder;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace quillon::json_text
