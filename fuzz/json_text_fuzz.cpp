// The JSON reader and writer together. Whatever the reader accepts, the
// writer must write in a form the reader takes back as the same value, and
// the written text is the compact form: no white space between tokens. The
// tree-free writer must write the same text from the reader's events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/json_reference.hpp"
#include "text/json_canonical.hpp"
#include "text/json_tree.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

// True when white space stands outside every string of a JSON text.
bool has_white_space_between_tokens(std::string_view text) {
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace json_text = quillon::json_text;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto value = quillon::testing_support::parse_json(text);
    if (!value) return 0;

    const std::string written = json_text::compact(*value);
    require(!has_white_space_between_tokens(written), "no white space between tokens");
    const auto again = quillon::testing_support::parse_json(written);
    require(again.has_value(), "the written text reads back");
    require(*again == *value, "read, write, read gives an equal value");
    require(json_text::compact(*again) == written, "writing is stable");

    json_text::CanonicalText canonical;
    require(json_text::read(text, canonical) && canonical.complete(), "the events make one whole value");
    std::string from_events;
    canonical.append_to(from_events);
    require(from_events == written, "written from the events as from the tree");
    return 0;
}
