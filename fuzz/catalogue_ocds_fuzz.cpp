// One OCDS catalogue file, read whole and in pieces (catalogue_reading.hpp),
// and the skim it is read with held to the full JSON reader: any bytes the
// one takes, the other takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue_reading.hpp"
#include "support/json_reference.hpp"
#include "text/json_skim.hpp"

namespace {

void check_skim(std::string_view text) {
    namespace skim = quillon::json_skim;
    const char* const end = text.data() + text.size();
    const char* p = skim::skip_space(text.data(), end);
    bool skimmed = false;
    if (p != end && skim::skip_value(p, end, 0, true) == skim::Status::ok) skimmed = skim::skip_space(p, end) == end;
    catalogue_fuzz::require(skimmed == quillon::testing_support::reads_as_json(text),
                            "the skim takes what the full reader takes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    catalogue_fuzz::check("fuzz.json", data, size);
    check_skim(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
