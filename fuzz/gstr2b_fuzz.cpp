// A GSTR-2B statement, read whole and then reconciled against its own
// documents as the register. Whatever the bytes, the reader ends with a
// statement or a fault that names the file, in valid UTF-8; and the matching
// of whatever it took (duplicates, amendments, numbers alike) holds no fault
// the sanitizers see.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/gst/gstr2b.hpp"
#include "engine/gst/reconciliation.hpp"
#include "text/utf8.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        __builtin_printf("property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = quillon::gst::read_gstr2b(text, "fuzz.json");
    if (!read) {
        const std::string& message = read.error().message;
        require(message.starts_with("fuzz.json: "), "a fault names the file");
        require(quillon::is_valid_utf8(message), "a fault is valid UTF-8");
        return 0;
    }
    for (const quillon::gst::Document& document : read->documents) {
        require(!document.where.empty(), "a document has its path");
        require(quillon::is_valid_utf8(document.where), "a path is valid UTF-8");
    }
    std::vector<quillon::gst::Document> books = read->documents;
    const auto done = quillon::gst::reconcile(std::move(books), std::move(*read), {});
    require(done.totals[0].count <= done.books.size(), "no document matched twice");
    return 0;
}
