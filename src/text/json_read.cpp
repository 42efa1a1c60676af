#include "text/json_read.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "text/byte_scan.hpp"
#include "text/hex.hpp"
#include "text/unicode.hpp"

namespace quillon::json_text {
namespace {

// The bytes a string token takes as they are: ASCII other than '"', '\\'
// and the control characters.
constexpr auto kPlainAscii = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Of the eight bytes at `bytes`, those that a string token does not take as
// they are (not in kPlainAscii): tested at once, since most of a string
// token is plain and a byte at a time was most of the time a request line
// took to read.
inline std::uint64_t special_bytes(const char* bytes) {
    const std::uint64_t word = byte_scan::load(bytes);
    return (word & byte_scan::kHighs) | byte_scan::below(word, 0x20) | byte_scan::equal_to(word, '"') |
           byte_scan::equal_to(word, '\\');
}

// A strict JSON reader (RFC 8259, as nlohmann's parser reads it) that sends
// the same events as that parser would. The library's lexer appended each
// byte of each token to a buffer one call at a time, and that was most of
// the time the MCP server spent on a request line; this copies runs of plain
// string bytes at once. The library's parser stays as the reference that the
// tests hold this one to (tests/support/json_reference.hpp).
//
// Containers are read in a loop over a stack of the open ones, not by
// recursion: the depth a caller allows is then bounded by memory, a bit per
// container, and never by the thread's stack.
class Reader {
public:
    Reader(std::string_view text, Events& events, std::size_t max_depth)
        : p_(text.data()), end_(text.data() + text.size()), events_(events), max_depth_(max_depth) {}

    bool document() {
        skip_white_space();
        for (;;) {
            bool opened = false;
            if (!value(opened)) return false;
            if (opened) continue;  // on to its first element, or its first member's value
            if (!after_value()) return false;
            if (depth_ == 0) {
                skip_white_space();
                return p_ == end_;
            }
        }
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

    // The open containers, innermost last: whether each is an object. The
    // first levels, all that nearly every text has, are kept in place.
    void push(bool object) {
        if (depth_ < kHeld) {
            held_[depth_] = object;
        } else {
            deeper_.push_back(object);
        }
        ++depth_;
    }
    void pop() {
        --depth_;
        if (depth_ >= kHeld) deeper_.pop_back();
    }
    [[nodiscard]] bool in_object() const { return depth_ <= kHeld ? held_[depth_ - 1] : deeper_.back(); }

    // The value at p_: a scalar or an empty container whole; or the opening
    // of a container that is not empty (`opened`), p_ left on its first
    // element or its first member's value.
    bool value(bool& opened) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                if (depth_ >= max_depth_) return false;
                ++p_;
                if (!events_.start_object(static_cast<std::size_t>(-1))) return false;
                skip_white_space();
                if (take('}')) return events_.end_object();
                push(true);
                opened = true;
                return member_name();
            case '[':
                if (depth_ >= max_depth_) return false;
                ++p_;
                if (!events_.start_array(static_cast<std::size_t>(-1))) return false;
                skip_white_space();
                if (take(']')) return events_.end_array();
                push(false);
                opened = true;
                return true;
            case '"':
                text_.clear();
                return string(text_) && events_.string(text_);
            case 't': return literal("true") && events_.boolean(true);
            case 'f': return literal("false") && events_.boolean(false);
            case 'n': return literal("null") && events_.null();
            default: return number();
        }
    }

    // A member's name, its ':' and the white space up to its value.
    bool member_name() {
        text_.clear();
        if (p_ == end_ || *p_ != '"' || !string(text_) || !events_.key(text_)) return false;
        skip_white_space();
        if (!take(':')) return false;
        skip_white_space();
        return true;
    }

    // After a value: the containers that close after it, up to a ',' and
    // the next element or member's value, or to the end of the outermost.
    bool after_value() {
        while (depth_ != 0) {
            skip_white_space();
            if (p_ == end_) return false;
            const char c = *p_++;
            const bool object = in_object();
            if (c == ',') {
                skip_white_space();
                return !object || member_name();
            }
            if (c != (object ? '}' : ']')) return false;
            pop();
            if (!(object ? events_.end_object() : events_.end_array())) return false;
        }
        return true;
    }

    // Four hex digits after "\u", or -1.
    long hex4() {
        if (end_ - p_ < 4) return -1;
        long code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit_value(p_[i]);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        p_ += 4;
        return code;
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
                const std::size_t length = byte_scan::utf8_sequence(p_, end_);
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
                if (ec == std::errc() && at == p_) return events_.number_integer(value);
            } else {
                std::uint64_t value = 0;
                const auto [at, ec] = std::from_chars(start, p_, value);
                if (ec == std::errc() && at == p_) return events_.number_unsigned(value);
            }
        }
        // strtod, as the library reads floats: correctly rounded, and the
        // program never leaves the "C" locale, so '.' is the decimal point.
        const std::string token(start, p_);
        const double value = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(value)) return false;
        return events_.number_float(value, token);
    }

    const char* p_;
    const char* end_;
    Events& events_;
    std::size_t max_depth_;
    static constexpr std::size_t kHeld = kMaxDepth;
    std::size_t depth_ = 0;
    std::array<bool, kHeld> held_;  // each written before it is read
    std::vector<bool> deeper_;
    std::string text_;  // the string or name being read, its room kept from one to the next
};

}  // namespace

bool read(std::string_view text, Events& events, std::size_t max_depth) {
    // The library's lexer took a NUL byte for the end of input and accepted
    // whatever followed it; a raw NUL is never valid JSON anywhere.
    if (text.find('\0') != std::string_view::npos) return false;
    // The library skips a UTF-8 byte-order mark before the value; JSON text
    // allows only space, tab, LF and CR there.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    return Reader(text, events, max_depth).document();
}

}  // namespace quillon::json_text
