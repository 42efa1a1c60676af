#include "text/json_write.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "text/byte_scan.hpp"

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
void append_decimal(std::string& out, Int value) {
    std::array<char, 24> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ec;
    out.append(buf.data(), end);
}

// Of the eight bytes at `bytes`, those that the writer escapes.
inline std::uint64_t escaped_bytes(const char* bytes) {
    const std::uint64_t word = byte_scan::load(bytes);
    return byte_scan::below(word, 0x20) | byte_scan::equal_to(word, '"') | byte_scan::equal_to(word, '\\');
}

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

void append_integer(std::string& out, std::int64_t value) { append_decimal(out, value); }
void append_integer(std::string& out, std::uint64_t value) { append_decimal(out, value); }

std::string plain_shortest(double value) {
    std::string out;
    if (!std::isfinite(value)) return "0";
    append_fixed(out, decompose(value), false);
    return out;
}

}  // namespace quillon::json_text
