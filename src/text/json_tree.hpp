#pragma once
// JSON values as nlohmann's tree, read and written by the system's own
// reader and writer: the one header of the text layer that includes the
// library, for the callers that want a whole value to look into or build.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/json_read.hpp"

namespace quillon::json_text {

// The value's compact text (json_write.hpp's rules); object members come in
// ascending byte order, as nlohmann's default object (a std::map) holds them.
void append(std::string& out, const nlohmann::json& value);
[[nodiscard]] std::string compact(const nlohmann::json& value);

// One JSON value from the whole text, as read() takes it, nesting at most
// kMaxDepth deep. A repeated member name keeps the later value.
[[nodiscard]] std::optional<nlohmann::json> parse(std::string_view text);

// Builds the tree from a reader's events. It counts depth itself and stops
// past kMaxDepth, so that whatever sends the events (nlohmann's own parser
// too, which has no limit), a tree and its recursive destructor never get
// deeper than that. Not final: the tests' reference parser adds to it what
// nlohmann's parser asks of a SAX handler.
class BoundedDomBuilder : public Events {
public:
    using json = nlohmann::json;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(std::int64_t v) override { return put(json(v)); }
    bool number_unsigned(std::uint64_t v) override { return put(json(v)); }
    bool number_float(double v, const std::string&) override { return put(json(v)); }
    bool string(std::string& v) override { return put(json(std::move(v))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(std::string& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    // The value built; once, after the events of a whole value.
    [[nodiscard]] json take() { return std::move(root_); }

private:
    json* place(json&& v);
    bool put(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& container);
    bool close() {
        stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> stack_;
    std::string key_;
};

}  // namespace quillon::json_text
