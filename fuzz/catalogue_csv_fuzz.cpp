// One CSV catalogue file, read whole and in pieces (catalogue_reading.hpp):
// as it is, and with the user's labels for some fields (--field), under
// which a header of any shape with an "id" column is a layout of its own.
#include <cstddef>
#include <cstdint>

#include "catalogue_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quillon::ReaderOptions kGiven{
        {{"tender_id", "id"}, {"estimated_value_inr", "v"}, {"bid_end_date", "d"}, {"location", "l"}}};
    catalogue_fuzz::check("fuzz.csv", data, size);
    catalogue_fuzz::check("fuzz.csv", data, size, kGiven);
    return 0;
}
