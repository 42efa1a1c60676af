/*
 * Builds nlohmann trees from two parsers through one event handler, so that a difference between
 * two trees comes from the parsers and not from the building. The handler keeps a stack of
 * pointers to the containers still open and puts a new value into the innermost one. The root is
 * taken out once the parser has reported success. A third entry point runs json_text::read with a
 * handler that accepts every event and stores nothing.
 */
#include "support/json_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/json_read.hpp"

namespace quillon::testing_support {
namespace {

// Builds the tree from the reader's events or from nlohmann's parser, the
// latter through the two calls its SAX interface has beyond them. It counts
// depth itself, since the library's parser has no limit: a tree (and its
// recursive destructor) never gets deeper than the reader would go.
class BoundedDomBuilder final : public json_text::Events {
public:
    using json = nlohmann::json;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(std::int64_t v) override { return put(json(v)); }
    bool number_unsigned(std::uint64_t v) override { return put(json(v)); }
    // The number's source text is dropped, so trees compare by the double alone.
    bool number_float(double v, const std::string&) override { return put(json(v)); }
    bool string(std::string& v) override { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(std::string& k) override {
        // Kept until the member's value arrives, when place() reads it. A nested object may
        // overwrite it, since the outer member's slot was made before the nested object opened.
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    // Returning false makes sax_parse return false, so a syntax error comes back as a refusal and
    // not as an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    json take() { return std::move(root_); }

private:
    // Returns where the value now lives, which open() keeps on the stack. That address holds
    // because a parent gets no further element until its open child is closed, so no growing array
    // can move a container still in use.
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
        // Tested before the push: at most kMaxDepth containers are open at once, and a refused one
        // is not attached to the tree.
        if (stack_.size() >= static_cast<std::size_t>(json_text::kMaxDepth)) return false;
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

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text) {
    BoundedDomBuilder builder;
    if (!json_text::read(text, builder)) return std::nullopt;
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

bool reads_as_json(std::string_view text) {
    struct Ignored final : json_text::Events {
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(std::int64_t) override { return true; }
        bool number_unsigned(std::uint64_t) override { return true; }
        bool number_float(double, const std::string&) override { return true; }
        bool string(std::string&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(std::string&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
    } events;
    return json_text::read(text, events);
}

}  // namespace quillon::testing_support
