#pragma once
// The system's own compact JSON text, and a reader with a nesting limit.
//
// Writer rules: no white space between tokens; object members in ascending
// byte order (nlohmann's default object is a std::map, which gives that);
// floats in the shortest form that reads back, whole values keeping ".0",
// exponent form (signed exponent) only outside 1e-5..1e15, non-finite as null;
// strings escape only '"', '\\' and U+0000..U+001F.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::json_text {

inline constexpr int kMaxDepth = 127;

void append_string(std::string& out, std::string_view text);
void append_double(std::string& out, double value);
void append(std::string& out, const nlohmann::json& value);
[[nodiscard]] std::string compact(const nlohmann::json& value);

// Shortest round-trip decimal in plain notation, no exponent and no trailing
// ".0" (2000 µs / 1000 reads "2"); for console figures, not JSON.
[[nodiscard]] std::string plain_shortest(double value);

// What a reader reports of a JSON text, in document order: the events (and
// names) of nlohmann's SAX interface. Each returns false to stop the read,
// which then fails. A string's or key's text may be moved from.
class Events {
public:
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool number_integer(std::int64_t value) = 0;    // negative integers
    virtual bool number_unsigned(std::uint64_t value) = 0;  // the others that fit 64 bits
    virtual bool number_float(double value, const std::string& token) = 0;
    virtual bool string(std::string& value) = 0;
    virtual bool start_object(std::size_t unknown_size) = 0;
    virtual bool key(std::string& name) = 0;
    virtual bool end_object() = 0;
    virtual bool start_array(std::size_t unknown_size) = 0;
    virtual bool end_array() = 0;

protected:
    ~Events() = default;
};

// Takes the events of one JSON value and writes it as compact(parse(value))
// would, without a tree: members in ascending byte order, a repeated name
// keeping its later value, numbers and strings as the writer prints them.
// What it holds while it reads is a flat record of the value (about twice
// the bytes of the value's own text for the tersest input) and, while
// writing, one list of member positions per object being written, so its
// memory grows with the text and never with a tree's nodes. The events must
// be one well-formed value nested at most kMaxDepth deep, as read() sends.
class CanonicalText final : public Events {
public:
    bool null() override;
    bool boolean(bool value) override;
    bool number_integer(std::int64_t value) override;
    bool number_unsigned(std::uint64_t value) override;
    bool number_float(double value, const std::string& token) override;
    bool string(std::string& value) override;
    bool start_object(std::size_t unknown_size) override;
    bool key(std::string& name) override;
    bool end_object() override;
    bool start_array(std::size_t unknown_size) override;
    bool end_array() override;

    // Whether a whole value has been taken: its last event closed it, or it
    // is a scalar.
    [[nodiscard]] bool complete() const { return !record_.empty() && open_.empty(); }

    // The value's compact text appended to `out`; only once complete().
    void append_to(std::string& out) const;

    // Forgets the value, to take another.
    void clear();

private:
    void scalar_text(std::string_view text);
    bool open(char tag);
    bool close();
    std::size_t write(std::string& out, std::size_t at) const;

    std::string record_;
    std::vector<std::size_t> open_;  // where each open container's header is
};

// Reads one JSON value from the whole text, as parse() does (the same texts
// fail), reporting it to `events` instead of building a tree.
[[nodiscard]] bool read(std::string_view text, Events& events);

// One JSON value from the whole text (JSON white space allowed around it).
// Fails on anything else, and on nesting deeper than kMaxDepth, which is
// detected while parsing so that deep input cannot exhaust the stack.
// A repeated member name keeps the later value.
[[nodiscard]] std::optional<nlohmann::json> parse(std::string_view text);

// The same, read by nlohmann's own parser, which parse() used to call: the
// reference that tests hold parse() to.
[[nodiscard]] std::optional<nlohmann::json> parse_with_library(std::string_view text);

}  // namespace quillon::json_text
