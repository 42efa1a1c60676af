#pragma once
// A catalogue saved as UTF-16 (what Windows calls "Unicode text", and what a
// spreadsheet's "Unicode" export writes) read as the UTF-8 its readers take:
// a file that starts with a UTF-16 byte-order mark is decoded piece by piece,
// each piece's last unit or surrogate held for the next, so the readers see
// the same text however the file is cut.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

class Utf16File {
public:
    enum class Order : std::uint8_t { none, little_endian, big_endian };

    // The byte order that a file's first bytes mark it as UTF-16 in, none
    // when they mark no such thing.
    static Order order_of(std::string_view first) {
        if (first.starts_with("\xFF\xFE")) return Order::little_endian;
        if (first.starts_with("\xFE\xFF")) return Order::big_endian;
        return Order::none;
    }

    explicit Utf16File(Order order) : order_(order) {}

    // The UTF-8 of the next piece of the file (its mark already taken off)
    // into `out`, replacing what it held; false with `fault` set at a unit
    // that is not UTF-16. `at_end`: no piece follows.
    bool decode(std::string_view piece, bool at_end, std::string& out) {
        out.clear();
        for (const char byte : piece) {
            if (!has_byte_) {
                byte_ = static_cast<unsigned char>(byte);
                has_byte_ = true;
                continue;
            }
            has_byte_ = false;
            const auto next = static_cast<unsigned char>(byte);
            const std::uint32_t unit = order_ == Order::little_endian ? (next << 8U | byte_) : (byte_ << 8U | next);
            if (!take(unit, out)) return false;
        }
        if (at_end && (has_byte_ || high_ != 0)) {
            fault = has_byte_ ? "not valid UTF-16: the file ends inside a character"
                              : "not valid UTF-16: a high surrogate that no low one follows";
            return false;
        }
        return true;
    }

    std::string_view fault;

private:
    bool take(std::uint32_t unit, std::string& out) {
        std::uint32_t code = unit;
        if (high_ != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) {
                fault = "not valid UTF-16: a high surrogate that no low one follows";
                return false;
            }
            code = 0x10000 + ((high_ - 0xD800) << 10U) + (unit - 0xDC00);
            high_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            return true;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fault = "not valid UTF-16: a low surrogate that no high one comes before";
            return false;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6U));
            out.push_back(static_cast<char>(0x80 | (code & 0x3FU)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12U));
            out.push_back(static_cast<char>(0x80 | (code >> 6U & 0x3FU)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3FU)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18U));
            out.push_back(static_cast<char>(0x80 | (code >> 12U & 0x3FU)));
            out.push_back(static_cast<char>(0x80 | (code >> 6U & 0x3FU)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3FU)));
        }
        return true;
    }

    Order order_;
    bool has_byte_ = false;
    std::uint32_t byte_ = 0;
    std::uint32_t high_ = 0;  // a high surrogate waiting for its low one
};

}  // namespace quillon
