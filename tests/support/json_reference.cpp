#include "support/json_reference.hpp"

#include <cstddef>
#include <string>

#include "text/json_tree.hpp"

namespace quillon::testing_support {
namespace {

// The builder, with the two calls nlohmann's SAX interface has beyond the
// reader's events.
class LibraryEvents final : public json_text::BoundedDomBuilder {
public:
    bool binary(json::binary_t&) { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

std::optional<nlohmann::json> parse_with_library(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    LibraryEvents builder;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace quillon::testing_support
