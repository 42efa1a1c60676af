#pragma once
// Where the plain load puts what the readers find (load.hpp).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/catalogue/load.hpp"

namespace quillon {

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
    // Ends the current file: a file that gave no record (and no fault) is a
    // fault; what its reader notes it read without becomes its warning.
    void end_file(const ReadNotes& notes = {});

    // A fault at `line` of the current file; line 0 is the file as a whole.
    // Faults past kMaxFaults are only counted, and one more fault at the
    // end says how many they were.
    void fault(std::uint64_t line, std::string_view what);
    // Whether kMaxFaults faults are in: later ones are counted, not kept.
    [[nodiscard]] bool full() const { return faults_.size() >= kMaxFaults; }

    // A record that starts at `line` of the current file. A tender that is
    // a release of a process seen before (in any file) is merged into that
    // process's tender rather than added (record_reader.hpp).
    void add(Tender tender, std::uint64_t line, std::optional<Release> release = std::nullopt);
    void add(BankAuction auction, std::uint64_t line);

    // The records, or every fault (in the order found). The builder is
    // empty afterwards.
    [[nodiscard]] std::expected<LoadedRecords, std::vector<Error>> finish();

private:
    template <class Row>
    struct Kind;

    std::vector<std::string> files_;
    std::vector<Error> faults_;
    std::uint64_t faults_not_shown_ = 0;
    std::vector<std::string> warnings_;
    std::size_t records_in_file_ = 0;
    std::size_t faults_in_file_ = 0;
    std::unique_ptr<Kind<Tender>> tenders_;
    std::unique_ptr<Kind<BankAuction>> auctions_;
    struct Processes;
    std::unique_ptr<Processes> processes_;  // made at the first release
};

}  // namespace quillon
