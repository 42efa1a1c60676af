/*
 * Turns an nlohmann tree into compact text in one depth-first walk: compact() owns the string, and
 * append() adds each value at its end, leaving numbers, strings and keys to the token writers and
 * placing brackets, commas, colons and literals itself.
 */
#include "text/json_tree.hpp"

#include "text/json_write.hpp"

namespace quillon::json_text {
namespace {

// Calls itself for each element and member, so stack use grows with the tree's nesting.
void append(std::string& out, const nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        // Discarded and binary values have no JSON form; null keeps the text around them
        // well-formed.
        case value_t::null:
        case value_t::discarded:
        case value_t::binary: out.append("null"); break;
        case value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); break;
        case value_t::number_integer: append_integer(out, value.get<std::int64_t>()); break;
        // Read as unsigned, since values above 2^63 - 1 do not fit the signed case.
        case value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); break;
        case value_t::number_float: append_double(out, value.get<double>()); break;
        case value_t::string: append_string(out, value.get_ref<const std::string&>()); break;
        case value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                append(out, element);
            }
            out.push_back(']');
            break;
        }
        case value_t::object: {
            out.push_back('{');
            bool first = true;
            // Members b = [1, 2.0] and a = null give {"a":null,"b":[1,2.0]}.
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                append_string(out, key);
                out.push_back(':');
                append(out, member);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string compact(const nlohmann::json& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace quillon::json_text
