#pragma once
// The system's own strict JSON reader (RFC 8259): one value from the whole
// text, reported as events rather than built into a tree, so that each
// caller keeps only what it needs (json_canonical.hpp writes the compact
// text from them; the tests build trees).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::json_text {

// The deepest nesting of objects and arrays a reader takes unless told
// otherwise.
inline constexpr int kMaxDepth = 127;

// What a reader reports of a JSON text, in document order: the events (and
// names) of nlohmann's SAX interface. Each returns false to stop the read,
// which then fails. A string's or key's text may be moved from, and is not
// the caller's to keep beyond the call.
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

// Reads one JSON value from the whole text (JSON white space allowed around
// it), reporting it to `events`; false on anything else, a NUL byte or a
// byte-order mark included, and on a container nested deeper than
// `max_depth`, refused before its first event. The reader keeps a bit per
// open container and never recurses, so no depth can exhaust the stack. A
// repeated member name is reported as the text has it.
[[nodiscard]] bool read(std::string_view text, Events& events, std::size_t max_depth = kMaxDepth);

}  // namespace quillon::json_text
