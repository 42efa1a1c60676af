// One OCDS catalogue file, read whole and in pieces (catalogue_reading.hpp),
// and the skim it is read with held to the full JSON reader: any bytes the
// one takes, the other takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue_reading.hpp"
#include "text/json_read.hpp"
#include "text/json_skim.hpp"

namespace {

struct NoEvents final : quillon::json_text::Events {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(std::int64_t) override { return true; }
    bool number_unsigned(std::uint64_t) override { return true; }
    bool number_float(double, const std::string&) override { return true; }
    bool string(std::string&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(std::string&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
};

void check_skim(std::string_view text) {
    namespace skim = quillon::json_skim;
    const char* const end = text.data() + text.size();
    const char* p = skim::skip_space(text.data(), end);
    bool skimmed = false;
    if (p != end && skim::skip_value(p, end, 0, true) == skim::Status::ok) skimmed = skim::skip_space(p, end) == end;
    NoEvents events;
    catalogue_fuzz::require(skimmed == quillon::json_text::read(text, events), "the skim takes what the full reader takes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    catalogue_fuzz::check("fuzz.json", data, size);
    check_skim(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
