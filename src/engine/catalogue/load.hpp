#pragma once
// A catalogue of one's own: tenders and bank auctions read from JSON Lines
// (.jsonl, .ndjson) or CSV (.csv) files, in place of the built-in ones.
//
// Loading is all or nothing. Every fault found is an Error whose message
// reads "FILE:LINE: what is wrong" (the line where the faulty record starts;
// "FILE: what" for a file as a whole), up to the first kMaxFaults of a run,
// after which reading stops; when there is any, no record is kept at all.
// Records keep the order of their files and of the files given.
//
// A file is read in pieces of any size (it is never in memory whole), and
// gives the same records and faults however it is cut.
#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/catalogue/record_reader.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/records.hpp"

namespace quillon {

inline constexpr std::size_t kMaxFaults = 20;
// The path that names standard input, whose layout is found from what it
// holds, and the name its faults and warnings give it.
inline constexpr std::string_view kStandardInput = "-";
inline constexpr std::string_view kStandardInputName = "(standard input)";
// The most bytes one text field may hold.
inline constexpr std::size_t kMaxFieldBytes = 64 * 1024;

// What a load gives: the files' tenders and auctions, in file order.
// The tenders' texts may borrow from `tender_texts` (text_arena.hpp), which
// must then stay as long as they do: take the two together.
struct LoadedRecords {
    std::vector<Tender> tenders;
    std::vector<BankAuction> auctions;
    std::shared_ptr<const void> tender_texts;
    // "FILE: what was dropped or left unknown", one for each file that left anything out.
    std::vector<std::string> warnings;
};

// A file format of catalogues, one of the table in formats.cpp.
struct CatalogueFormat {
    std::string_view name;                       // as the fault for an unknown one names it
    std::array<std::string_view, 2> extensions;  // in lower case; an empty one is none
    std::unique_ptr<RecordReader> (*make_reader)(const ReaderOptions&);  // a reader of one file from its start
};

// The format that a file name's extension (in any letter case) gives, or
// an Error that names the known ones (without the path, which the caller adds).
[[nodiscard]] std::expected<const CatalogueFormat*, Error> catalogue_format(std::string_view path);

// How the quick load (quick.hpp) cuts its work: into `parts` per file (0: a
// few per processor), read by one thread per processor, in pieces of
// `piece_bytes`. Tests make both small to reach every seam.
struct LoadShape {
    std::size_t parts = 0;
    std::size_t piece_bytes = std::size_t{256} << 10;
};

// Reads the files in order. A file that cannot be opened or read is a
// fault "PATH: the system's reason". The quick load reads them first; when
// it finds anything it does not take (a fault above all), the plain load
// reads them again from the start, and its records or faults are the answer.
[[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> load_catalogue_files(
    const std::vector<std::string>& paths, LoadShape shape = {}, const ReaderOptions& options = {});

// The plain load: one thread, each file through the platform layer in
// pieces of kPieceBytes, each piece through the file's reader.
[[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> plain_load(const std::vector<std::string>& paths,
                                                                         const ReaderOptions& options = {});

// A file's bytes in memory, with the name that gives its format.
struct CatalogueBytes {
    std::string name;
    std::string_view bytes;
};

// Pieces of a mebibyte: few enough reads, and a small part of any catalogue
// worth loading.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// The plain load of files held in memory, each given to its reader in
// pieces of `piece_bytes`: what plain_load gives for files of these names
// and bytes.
[[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> read_catalogue_bytes(
    const std::vector<CatalogueBytes>& files, std::size_t piece_bytes = kPieceBytes, const ReaderOptions& options = {});

// `base` with its tenders and auctions replaced by the loaded ones (all of
// them: a file of tenders only leaves no auctions); the other kinds stay.
[[nodiscard]] Catalogue with_records(Catalogue base, LoadedRecords loaded);

}  // namespace quillon
