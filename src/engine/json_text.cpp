/*
 * Writes JSON values as compact text and reads text back under a nesting limit. Writing recurses
 * through append(), which sends strings, integers and doubles to their own writers; a double is
 * first split into digits and exponent, then laid out in plain or exponent form. Reading runs the
 * library's SAX parser over a builder that assembles the tree and stops the parse by returning
 * false.
 */
#include "json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quillon::json_text {
namespace {

// A finite double as its shortest round-trip digits: value = d.ddd × 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;  // at least one digit, no leading zero unless the value is zero
    int exponent = 0;
};

// The value must be finite, which both callers check first, because "inf" has no exponent part to
// split at. For example, 1234.5 is written as "1.2345e+03" and gives digits "12345" and exponent
// 3.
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
    // from_chars takes a minus sign but not a plus, so "+03" has to lose its sign first.
    if (*first == '+') ++first;
    std::from_chars(first, exp_text.data() + exp_text.size(), d.exponent);
    return d;
}

// The point falls after exponent + 1 digits: "12345" with exponent 3 gives 1234.5, and "2" with
// exponent 3 is padded to 2000. A negative exponent puts -exponent - 1 zeros after the point, so
// "5" with exponent -3 gives 0.005.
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

// Digits "15" with exponent -7 give 1.5e-7, and "1" with 16 gives 1e+16. The exponent is written
// from the number, so it has no zero padding.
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
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the error code can be
    // ignored.
    std::array<char, 24> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ec;
    out.append(buf.data(), end);
}

// Builds the value from nlohmann's SAX events. The library's own parser is
// iterative; counting depth here refuses a line nested too deep before the
// tree (and a recursive destructor) could ever get that deep.
class BoundedDomBuilder {
public:
    using json = nlohmann::json;

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
    bool string(json::string_t& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::object()); }
    // The name waits here for its value. place() uses it as soon as the value or container starts,
    // so the names inside a nested object can overwrite it.
    bool key(json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    json take() { return std::move(root_); }

private:
    // Stores the value under the innermost open container, or as the root when none is open, and
    // returns its address for open() to keep. Those addresses stay valid because only the
    // container on top of the stack grows: when an array reallocates, none of its elements is on
    // the stack.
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
        // With 127 containers open, the 128th is refused. The false result ends the parse at once,
        // before anything is added to the tree.
        if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    json root_;
    // The containers still open, outermost first, as pointers into root_ and the tree below it.
    std::vector<json*> stack_;
    std::string key_;
};

}  // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up could be negative, pass
        // the test below 0x20 and be escaped; as it is, UTF-8 bytes go out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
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
    // 85000000 has exponent 7 and comes out as 85000000.0, 0.00001 has exponent -5 and stays
    // plain, and 1e16 is the first power of ten to take the exponent form.
    if (d.exponent < -5 || d.exponent > 15) {
        append_exponent(out, d);
    } else {
        append_fixed(out, d, true);
    }
}

// A value that is not finite reads "0" here, not null. Very large values are written out in full:
// 1e20 takes 21 digits.
std::string plain_shortest(double value) {
    std::string out;
    if (!std::isfinite(value)) return "0";
    append_fixed(out, decompose(value), false);
    return out;
}

void append(std::string& out, const nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        // Neither a discarded nor a binary value has a form in JSON text.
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
                // The recursion goes as deep as the value is nested. Trees from parse() stop at
                // kMaxDepth; for a tree built elsewhere the caller has to keep the depth in
                // bounds.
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

std::optional<nlohmann::json> parse(std::string_view text) {
    // The library's lexer takes a NUL byte for the end of input and would
    // accept whatever follows it; a raw NUL is never valid JSON anywhere.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // The library skips a UTF-8 byte-order mark before the value; JSON text
    // allows only space, tab, LF and CR there.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    BoundedDomBuilder builder;
    try {
        // sax_parse is strict by default, so anything but white space after the first value fails
        // the parse too.
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace quillon::json_text
