#pragma once
// What the catalogue tests, the fuzz targets and the csv-spectrum check read
// with besides the loads themselves: the CSV grammar alone, fed in pieces as
// the plain load feeds a file, and one reader's outcome as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/record_reader.hpp"

namespace quillon::testing_support {

// The rows that the CSV grammar finds in `text` given `piece` bytes at a
// time, the line each starts on, and the grammar fault it stopped at ("LINE:
// what"), if any.
struct CsvRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> lines;
    std::string fault;
};
[[nodiscard]] CsvRows csv_rows(std::string_view text, std::size_t piece);

// What `reader` makes of the first record of `bytes`, the last of its file,
// past any blanks and head: "blank" when there is none, "fault: what", or
// the record's direct JSON form.
[[nodiscard]] std::string record_outcome(RecordReader& reader, std::string_view bytes, TextArena* arena);

}  // namespace quillon::testing_support
