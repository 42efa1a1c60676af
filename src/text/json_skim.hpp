#pragma once
// A skim over JSON text: where a value ends, found by stepping over its bytes
// rather than by reporting each of its parts, for readers that keep a few
// members of large documents (a procurement portal's release package) and
// step over the rest. It refuses exactly what json_text::read refuses
// (json_read.hpp: RFC 8259, UTF-8 checked in strings, floats finite, the
// same depth limit), so a skimmed value is one the full reader would take;
// and it tells a value cut short by the end of the bytes given from one that
// is wrong, so that a reader of a file in pieces knows to wait for more.
//
// Everything here is inline: a reader calls it for every member it steps
// over, and each call's work is a few bytes to a few hundred.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/byte_scan.hpp"
#include "text/hex.hpp"
#include "text/json_read.hpp"
#include "text/unicode.hpp"

namespace quillon::json_skim {

enum class Status {
    ok,
    more,      // the bytes end inside the value: it may be whole once more are given
    invalid,   // not JSON, whatever follows
    too_deep,  // a container nested deeper than json_text::kMaxDepth
};

inline constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// A string token's text, between its quotes.
struct StringToken {
    std::string_view inner;
    bool escaped = false;  // holds an escape: decode() gives its text
};

namespace detail {

// Of eight bytes read little-endian, those a string does not take as they
// are: a quote, a backslash, a control character, or a byte above ASCII.
inline std::uint64_t special(std::uint64_t word) {
    return byte_scan::equal_to(word, '"') | byte_scan::equal_to(word, '\\') | byte_scan::below(word, 0x20) |
           (word & byte_scan::kHighs);
}

// Four hex digits at p, or -1.
inline long hex4(const char* p) {
    long code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit_value(p[i]);
        if (digit < 0) return -1;
        code = code * 16 + digit;
    }
    return code;
}

// The escape at p (on its backslash): its length, or 0 when it is wrong, or
// -1 when the bytes end first.
inline long escape_length(const char* p, const char* end) {
    if (end - p < 2) return -1;
    switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return 2;
        case 'u': break;
        default: return 0;
    }
    if (end - p < 6) return -1;
    const long code = hex4(p + 2);
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return 0;
    if (code < 0xD800 || code > 0xDBFF) return 6;
    // A high surrogate counts only with the low one after it.
    for (int i = 0; i < 2; ++i) {
        if (end - p == 6 + i) return -1;
        if (p[6 + i] != "\\u"[i]) return 0;
    }
    if (end - p < 12) return -1;
    const long low = hex4(p + 8);
    return low >= 0xDC00 && low <= 0xDFFF ? 12 : 0;
}

// Whether the bytes from p to end could start a well-formed UTF-8 sequence
// that more bytes would complete.
inline bool utf8_cut_short(const char* p, const char* end) {
    const auto lead = static_cast<unsigned char>(*p);
    const int trails = unicode::trail_count(lead);
    if (trails == 0 || end - p > trails) return false;
    if (end - p >= 2) {
        const auto [low, high] = unicode::second_byte_range(lead);
        const auto second = static_cast<unsigned char>(p[1]);
        if (second < low || second > high) return false;
        for (const char* q = p + 2; q != end; ++q) {
            if (!unicode::is_trail(static_cast<unsigned char>(*q))) return false;
        }
    }
    return true;
}

}  // namespace detail

namespace detail {

// The first byte at or after p that a string does not take as it is, or end.
inline const char* next_special(const char* p, const char* end) {
#ifdef __SSE2__
    // Sixteen bytes a step where the processor has it (every x86-64): a byte
    // above ASCII reads as negative, so one signed comparison flags it with
    // the control characters.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i flagged =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(flagged));
        if (found != 0) return p + std::countr_zero(found);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        const std::uint64_t found = special(byte_scan::load(p));
        if (found != 0) return p + (std::countr_zero(found) >> 3);
        p += 8;
    }
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
        ++p;
    }
    return p;
}

}  // namespace detail

// The string token at `at` (on its opening quote): on ok, `at` past its
// closing quote and `token` its text; else `at` where it stopped.
inline Status string(const char*& at, const char* end, StringToken& token) {
    const char* const start = at + 1;
    const char* p = start;
    bool escaped = false;
    const auto stop = [&](Status status) {
        at = p;
        return status;
    };
    for (;;) {
        p = detail::next_special(p, end);
        if (p == end) return stop(Status::more);
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            token.inner = std::string_view(start, static_cast<std::size_t>(p - start));
            token.escaped = escaped;
            at = p + 1;
            return Status::ok;
        }
        if (c == '\\') {
            const long length = detail::escape_length(p, end);
            if (length < 0) return stop(Status::more);
            if (length == 0) return stop(Status::invalid);
            p += length;
            escaped = true;
        } else if (c >= 0x80) {
            // A script other than Latin is a run of such sequences.
            do {
                const std::size_t length = byte_scan::utf8_sequence(p, end);
                if (length == 0) return stop(detail::utf8_cut_short(p, end) ? Status::more : Status::invalid);
                p += length;
            } while (p != end && static_cast<unsigned char>(*p) >= 0x80);
        } else {
            return stop(Status::invalid);  // a control character
        }
    }
}

// The number token at p: on ok, p past it. `at_end`: nothing follows the
// bytes, so a number that runs to their end is whole. A float must be finite
// as json_text::read reads it (strtod, correctly rounded as from_chars is).
inline Status number(const char*& p, const char* end, bool at_end) {
    const char* const start = p;
    const auto digits = [&] {
        const char* first = p;
        while (p != end && *p >= '0' && *p <= '9') ++p;
        return p != first;
    };
    const auto cut = [&] { return p == end && !at_end; };
    if (*p == '-') ++p;
    if (p == end) return at_end ? Status::invalid : Status::more;
    if (*p == '0') {
        ++p;
    } else if (!digits()) {
        return Status::invalid;
    }
    bool plain = true;
    if (cut()) return Status::more;
    if (p != end && *p == '.') {
        ++p;
        plain = false;
        if (!digits()) return cut() ? Status::more : Status::invalid;
    }
    if (cut()) return Status::more;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        plain = false;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (!digits()) return cut() ? Status::more : Status::invalid;
    }
    if (cut()) return Status::more;
    // Only an exponent or hundreds of digits take a double out of range.
    if (plain && p - start < 300) return Status::ok;
    double value = 0.0;
    const auto [at, ec] = std::from_chars(start, p, value);
    if (ec == std::errc()) return at == p && std::isfinite(value) ? Status::ok : Status::invalid;
    // Out of range is said of a value that rounds to zero as well, which
    // strtod, and so the full reader, takes as zero.
    if (ec != std::errc::result_out_of_range) return Status::invalid;
    return std::isfinite(std::strtod(std::string(start, p).c_str(), nullptr)) ? Status::ok : Status::invalid;
}

// The value at p (not on white space), inside `open` containers already:
// on ok, p past it; else p where it stopped, or near. Nesting is counted in a bit per level, never by
// recursion.
inline Status skip_value(const char*& p, const char* end, std::size_t open = 0, bool at_end = false) {
    constexpr std::size_t kMaxDepth = json_text::kMaxDepth;
    std::uint64_t objects[2] = {0, 0};  // bit d: level d (from 0, this value's) is an object
    std::size_t depth = 0;
    StringToken token;
    const auto word = [&](std::string_view literal) {
        const auto left = static_cast<std::size_t>(end - p);
        if (left < literal.size()) {
            return std::string_view(p, left) == literal.substr(0, left) ? Status::more : Status::invalid;
        }
        if (std::string_view(p, literal.size()) != literal) return Status::invalid;
        p += literal.size();
        return Status::ok;
    };
    // After a member's name: its ':' and the white space to its value.
    const auto member_name = [&]() {
        if (p == end) return Status::more;
        if (*p != '"') return Status::invalid;
        if (const Status s = string(p, end, token); s != Status::ok) return s;
        p = skip_space(p, end);
        if (p == end) return Status::more;
        if (*p != ':') return Status::invalid;
        p = skip_space(p + 1, end);
        return p == end ? Status::more : Status::ok;
    };
    for (;;) {
        // A value at p.
        Status s = Status::ok;
        switch (*p) {
            case '"': s = string(p, end, token); break;
            case '{':
            case '[': {
                if (open + depth >= kMaxDepth) return Status::too_deep;
                const bool object = *p == '{';
                const char close = object ? '}' : ']';
                p = skip_space(p + 1, end);
                if (p == end) return Status::more;
                if (*p == close) {
                    ++p;
                    break;
                }
                const std::uint64_t bit = std::uint64_t{1} << (depth & 63);
                if (object) {
                    objects[depth >> 6] |= bit;
                } else {
                    objects[depth >> 6] &= ~bit;
                }
                ++depth;
                if (object && (s = member_name()) != Status::ok) return s;
                continue;  // on to the first element or member's value
            }
            case 't': s = word("true"); break;
            case 'f': s = word("false"); break;
            case 'n': s = word("null"); break;
            default:
                if (*p != '-' && (*p < '0' || *p > '9')) return Status::invalid;
                s = number(p, end, at_end && depth == 0);
                break;
        }
        if (s != Status::ok) return s;
        // After a value: the containers that close, to the next value.
        for (;;) {
            if (depth == 0) return Status::ok;
            p = skip_space(p, end);
            if (p == end) return Status::more;
            const std::size_t level = depth - 1;
            const bool object = (objects[level >> 6] >> (level & 63) & 1U) != 0;
            if (*p == ',') {
                p = skip_space(p + 1, end);
                if (p == end) return Status::more;
                if (object && (s = member_name()) != Status::ok) return s;
                break;
            }
            if (*p != (object ? '}' : ']')) return Status::invalid;
            ++p;
            --depth;
        }
    }
}

// The text of a string token that holds escapes, appended to `out`; the
// token must have been skimmed (string() said ok).
inline void decode(std::string_view inner, std::string& out) {
    const char* p = inner.data();
    const char* const end = p + inner.size();
    while (p != end) {
        const char* run = p;
        while (p != end && *p != '\\') ++p;
        out.append(run, p);
        if (p == end) break;
        switch (p[1]) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                long code = detail::hex4(p + 2);
                if (code >= 0xD800 && code <= 0xDBFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (detail::hex4(p + 8) - 0xDC00);
                    p += 6;
                }
                unicode::append_utf8(out, static_cast<char32_t>(code));
                p += 6;
                continue;
            }
            default: out.push_back(p[1]); break;  // '"', '\\' or '/'
        }
        p += 2;
    }
}

}  // namespace quillon::json_skim
