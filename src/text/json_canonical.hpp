#pragma once
// The compact text of a JSON value, written from a reader's events without
// a tree: what compact() (json_tree.hpp) gives of the tree read from the
// same text, for callers that must not build a tree for a text an outsider
// sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_read.hpp"

namespace quillon::json_text {

// Takes the events of one JSON value and writes it as compact() would write
// the value's tree, without one: members in ascending byte order, a repeated name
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

}  // namespace quillon::json_text
