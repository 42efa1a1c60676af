// One JSON Lines catalogue file, read whole and in pieces (catalogue_reading.hpp).
#include <cstddef>
#include <cstdint>

#include "catalogue_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    catalogue_fuzz::check("fuzz.jsonl", data, size);
    return 0;
}
