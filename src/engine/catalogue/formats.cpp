// The catalogue formats: each one's name, the extensions that choose it, and
// its reader. A new format is a reader (a file beside csv.cpp and jsonl.cpp)
// and a line in kFormats; the loads and the fault for an unknown extension
// take it from there.
#include <algorithm>
#include <string>

#include "engine/catalogue/csv.hpp"
#include "engine/catalogue/load.hpp"
#include "engine/catalogue/ocds.hpp"

namespace quillon {
namespace {

const CatalogueFormat kFormats[] = {
    // Both JSON formats hold OCDS or the program's own layout, told apart by the first value (ocds.hpp).
    {"JSON Lines", {".jsonl", ".ndjson"}, [](const ReaderOptions& options) { return make_json_reader(options); }},
    {"JSON", {".json", ""}, [](const ReaderOptions& options) { return make_json_reader(options, true); }},
    {"CSV", {".csv"}, [](const ReaderOptions& options) { return make_csv_reader(options); }},
};

bool ends_with_in_any_case(std::string_view path, std::string_view extension) {
    if (extension.empty() || path.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// "the name must end in .jsonl or .ndjson (JSON Lines) or .json (JSON) or .csv (CSV)"
std::string known_formats() {
    std::string out = "unknown catalogue format: the name must end in ";
    bool first_format = true;
    for (const CatalogueFormat& format : kFormats) {
        if (!first_format) out += " or ";
        first_format = false;
        bool first_extension = true;
        for (const std::string_view extension : format.extensions) {
            if (extension.empty()) continue;
            if (!first_extension) out += " or ";
            first_extension = false;
            out += extension;
        }
        out += " (";
        out += format.name;
        out += ")";
    }
    return out;
}

}  // namespace

std::expected<const CatalogueFormat*, Error> catalogue_format(std::string_view path) {
    for (const CatalogueFormat& format : kFormats) {
        for (const std::string_view extension : format.extensions) {
            if (ends_with_in_any_case(path, extension)) return &format;
        }
    }
    return std::unexpected(Error{known_formats()});
}

}  // namespace quillon
