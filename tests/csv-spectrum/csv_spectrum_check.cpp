// The CSV reader against csv-spectrum: for each of its CSV files, the rows
// our grammar reads must be the records its JSON file lists (each an object
// from header name to text). Usage: csv_spectrum_check PACKAGE_DIR
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/catalogue_reading.hpp"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: csv_spectrum_check PACKAGE_DIR\n");
        return 2;
    }
    const std::string package = argv[1];
    const std::vector<std::string> names = {
        "comma_in_quotes", "empty", "empty_crlf", "escaped_quotes", "json", "newlines",
        "newlines_crlf", "quotes_and_newlines", "simple", "simple_crlf", "utf8",
        // location_coordinates is left out: its JSON is not an array and gives
        // another phone number than its CSV.
    };
    int failures = 0;
    for (const std::string& name : names) {
        const std::string csv = read_file(package + "/csvs/" + name + ".csv");
        const std::string expected_text = read_file(package + "/json/" + name + ".json");
        if (csv.empty() || expected_text.empty()) {
            std::fprintf(stderr, "FAIL %s: csv-spectrum is missing; run scripts/install-deps --test\n", name.c_str());
            return 1;
        }
        const quillon::testing_support::CsvRows collected = quillon::testing_support::csv_rows(csv, csv.size());
        nlohmann::json read = nlohmann::json::array();
        if (!collected.rows.empty()) {
            const auto& header = collected.rows.front();
            for (std::size_t r = 1; r < collected.rows.size(); ++r) {
                nlohmann::json record = nlohmann::json::object();
                for (std::size_t f = 0; f < header.size() && f < collected.rows[r].size(); ++f) {
                    record[header[f]] = collected.rows[r][f];
                }
                read.push_back(record);
            }
        }
        const nlohmann::json expected = nlohmann::json::parse(expected_text);
        if (!collected.fault.empty() || read != expected) {
            std::fprintf(stderr, "FAIL %s: %s\n  read     %s\n  expected %s\n", name.c_str(), collected.fault.c_str(),
                         read.dump().c_str(), expected.dump().c_str());
            ++failures;
        } else {
            std::printf("ok %s\n", name.c_str());
        }
    }
    std::printf("%zu passed, %d failed\n", names.size() - static_cast<std::size_t>(failures), failures);
    return failures == 0 ? 0 : 1;
}
