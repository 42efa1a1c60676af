#include "engine/catalogue/builder.hpp"

#include <functional>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/fields.hpp"
#include "engine/core/position_table.hpp"
#include "text/visible.hpp"

namespace quillon {
namespace {

// Where a record starts: the file's index in the top 16 bits, the line in
// the rest; eight bytes a record, kept only while loading.
struct Location {
    std::uint64_t packed;
    std::uint32_t file() const { return static_cast<std::uint32_t>(packed >> 48); }
    std::uint64_t line() const { return packed & ((std::uint64_t{1} << 48) - 1); }
};

}  // namespace

// The records of one kind, where each was read, and a table of their ids
// (the table holds positions; the ids are in the records already).
template <class Row>
struct CatalogueBuilder::Kind {
    std::vector<Row> rows;
    std::vector<Location> where;
    PositionTable ids;

    // The position of the record with this id, or none; else takes the place of the next row.
    std::optional<std::size_t> find_or_add(std::string_view id) {
        return ids.find_or_add(std::hash<std::string_view>{}(id), rows.size(),
                               [&](std::size_t position) { return record_id(rows[position]) == id; });
    }
};

CatalogueBuilder::CatalogueBuilder()
    : tenders_(std::make_unique<Kind<Tender>>()), auctions_(std::make_unique<Kind<BankAuction>>()) {}

CatalogueBuilder::~CatalogueBuilder() = default;

void CatalogueBuilder::begin_file(std::string name) {
    files_.push_back(std::move(name));
    records_in_file_ = 0;
    faults_in_file_ = 0;
}

void CatalogueBuilder::end_file() {
    if (records_in_file_ == 0 && faults_in_file_ == 0) fault(0, "the file holds no record");
}

void CatalogueBuilder::fault(std::uint64_t line, std::string_view what) {
    ++faults_in_file_;
    if (full()) return;
    const std::string& file = files_.empty() ? std::string() : files_.back();
    faults_.emplace_back(line == 0 ? fmt::format("{}: {}", file, what) : fmt::format("{}:{}: {}", file, line, what));
}

namespace {

template <class Row, class KindOf>
void add_row(KindOf& kind, Row&& row, std::uint64_t line, const std::vector<std::string>& files,
             CatalogueBuilder& builder) {
    const std::string_view id = record_id(row);
    if (const auto first = kind.find_or_add(id)) {
        const Location& at = kind.where[*first];
        builder.fault(line, fmt::format("duplicate {} \"{}\": first at {}:{}", id_name(&row), visible(id),
                                        files[at.file()], at.line()));
        return;
    }
    kind.rows.push_back(std::move(row));
    kind.where.push_back({(static_cast<std::uint64_t>(files.size() - 1) << 48) | line});
}

}  // namespace

void CatalogueBuilder::add(Tender tender, std::uint64_t line) {
    ++records_in_file_;
    add_row(*tenders_, std::move(tender), line, files_, *this);
}

void CatalogueBuilder::add(BankAuction auction, std::uint64_t line) {
    ++records_in_file_;
    add_row(*auctions_, std::move(auction), line, files_, *this);
}

std::expected<LoadedRecords, std::vector<Error>> CatalogueBuilder::finish() {
    if (!faults_.empty()) return std::unexpected(std::exchange(faults_, {}));
    LoadedRecords loaded{std::move(tenders_->rows), std::move(auctions_->rows), nullptr};
    tenders_ = std::make_unique<Kind<Tender>>();
    auctions_ = std::make_unique<Kind<BankAuction>>();
    return loaded;
}

}  // namespace quillon
