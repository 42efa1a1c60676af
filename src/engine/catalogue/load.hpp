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
// The readers take a file's bytes in pieces of any size (the file is never in
// memory whole) and give the same records and faults however it is cut.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/records.hpp"

namespace quillon {

inline constexpr std::size_t kMaxFaults = 20;
// The most bytes one text field may hold.
inline constexpr std::size_t kMaxFieldBytes = 64 * 1024;

// What a load gives: the files' tenders and auctions, in file order.
// The tenders' texts may borrow from `tender_texts` (text_arena.hpp), which
// must then stay as long as they do: take the two together.
struct LoadedRecords {
    std::vector<Tender> tenders;
    std::vector<BankAuction> auctions;
    std::shared_ptr<const void> tender_texts;
};

// Collects the records of one run's files and the faults found in them. A
// record whose id an earlier record (of any file) has is a fault that names
// both places. Not thread-safe.
class CatalogueBuilder {
public:
    CatalogueBuilder();
    ~CatalogueBuilder();
    CatalogueBuilder(const CatalogueBuilder&) = delete;
    CatalogueBuilder& operator=(const CatalogueBuilder&) = delete;

    // The file that the following records and faults belong to, named as
    // the user gave it.
    void begin_file(std::string name);
    // Ends the current file: a file that gave no record (and no fault) is a fault.
    void end_file();

    // A fault at `line` of the current file; line 0 is the file as a whole.
    // Faults past kMaxFaults are dropped.
    void fault(std::uint64_t line, std::string_view what);
    // Whether kMaxFaults faults are in: a reader may stop there.
    [[nodiscard]] bool full() const { return faults_.size() >= kMaxFaults; }
    [[nodiscard]] std::size_t fault_count() const { return faults_.size(); }

    // A record that starts at `line` of the current file.
    void add(Tender tender, std::uint64_t line);
    void add(BankAuction auction, std::uint64_t line);

    // The records, or every fault (in the order found). The builder is
    // empty afterwards.
    [[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> finish();

private:
    template <class Row>
    struct Kind;

    std::vector<std::string> files_;
    std::vector<Error> faults_;
    std::size_t records_in_file_ = 0;
    std::size_t faults_in_file_ = 0;
    std::unique_ptr<Kind<Tender>> tenders_;
    std::unique_ptr<Kind<BankAuction>> auctions_;
};

// A reader of one file format: bytes in, records and faults out to a builder.
class CatalogueReader {
public:
    virtual ~CatalogueReader() = default;
    // The next piece of the file. False once the reader has stopped (the
    // builder is full, or the rest of the file cannot be read reliably):
    // later pieces would be ignored.
    virtual bool feed(std::string_view bytes) = 0;
    // The end of the file.
    virtual void finish() = 0;
};

enum class CatalogueFormat { json_lines, csv };

// The format that a file name's extension (in any letter case) gives, or
// an Error that names the two (without the path, which the caller adds).
[[nodiscard]] std::expected<CatalogueFormat, Error> catalogue_format(std::string_view path);

[[nodiscard]] std::unique_ptr<CatalogueReader> make_reader(CatalogueFormat format, CatalogueBuilder& into);

// How the quick load (catalogue_quick.hpp) cuts its work: into `parts` per
// file (0: a few per processor), read by one thread per processor, in
// pieces of `piece_bytes`. Tests make both small to reach every seam.
struct LoadShape {
    std::size_t parts = 0;
    std::size_t piece_bytes = std::size_t{256} << 10;
};

// Reads the files in order. A file that cannot be opened or read is a
// fault "PATH: the system's reason". The quick load reads them first; when
// it finds anything it does not take (a fault above all), the plain load
// reads them again from the start, and its records or faults are the answer.
[[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> load_catalogue_files(
    const std::vector<std::string>& paths, LoadShape shape = {});

// The plain load: one thread, each file through the platform layer in
// pieces, every record and fault through a CatalogueBuilder.
[[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> plain_load(const std::vector<std::string>& paths);

// `base` with its tenders and auctions replaced by the loaded ones (all of
// them: a file of tenders only leaves no auctions); the other kinds stay.
[[nodiscard]] Catalogue with_records(Catalogue base, LoadedRecords loaded);

}  // namespace quillon
