/*
 * Reads the two input files whole, parses each into its own form and hands both to reconcile(),
 * whose result one of three writers turns into text. The two sides are read independently and
 * their faults gather in one list. The reconciliation runs only when that list is empty, so it
 * never sees a half-read input.
 */
#include "engine/gst/run.hpp"

#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "engine/gst/gstr2b.hpp"
#include "engine/gst/report.hpp"
#include "platform/platform.hpp"

namespace quillon::gst {
namespace {

std::expected<std::string, Error> read_whole(const std::string& path) {
    auto file = platform::InputFile::open(path);
    if (!file) return std::unexpected(Error{fmt::format("{}: {}", path, file.error().message)});
    std::string bytes;
    // The size only reserves room. The loop below reads until a read gives zero bytes, so an
    // unknown or too small size costs no more than reallocations.
    if (const auto size = file->size(); size) bytes.reserve(static_cast<std::size_t>(*size));
    std::array<char, 1 << 16> piece;
    for (;;) {
        const auto got = file->read(piece);
        if (!got) return std::unexpected(Error{fmt::format("{}: {}", path, got.error().message)});
        if (*got == 0) return bytes;
        bytes.append(piece.data(), *got);
    }
}

}  // namespace

std::expected<std::string, std::vector<Error>> reconcile_files(const ReconcileFiles& request) {
    std::vector<Error> faults;
    std::vector<Document> books;
    if (auto bytes = read_whole(request.books); !bytes) {
        faults.push_back(std::move(bytes.error()));
    } else if (auto read = read_purchase_register(*bytes, request.books, request.labels); !read) {
        // The register reader can give several faults, the statement reader gives one, hence the
        // loop here and the single push below.
        for (Error& fault : read.error()) faults.push_back(std::move(fault));
    } else {
        books = std::move(*read);
    }
    Statement statement;
    if (auto bytes = read_whole(request.gstr2b); !bytes) {
        faults.push_back(std::move(bytes.error()));
    } else if (auto read = read_gstr2b(*bytes, request.gstr2b); !read) {
        faults.push_back(std::move(read.error()));
    } else {
        statement = std::move(*read);
    }
    if (!faults.empty()) return std::unexpected(std::move(faults));
    const Reconciliation done = reconcile(std::move(books), std::move(statement), request.settings);
    // Holds views of the request's strings, which outlive it within this call.
    const Sources sources{request.books, request.gstr2b};
    switch (request.format) {
        case ReportFormat::json: return json_report(done, sources, request.most_bytes);
        case ReportFormat::csv: return csv_report(done);
        case ReportFormat::text: break;
    }
    return text_report(done, sources);
}

}  // namespace quillon::gst
