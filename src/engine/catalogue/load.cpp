#include "engine/catalogue/load.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/csv.hpp"
#include "engine/catalogue/jsonl.hpp"
#include "engine/catalogue/quick.hpp"
#include "engine/core/position_table.hpp"
#include "platform/platform.hpp"
#include "text/visible.hpp"

namespace quillon {
namespace {

std::string_view id_of(const Tender& tender) { return tender.tender_id; }
std::string_view id_of(const BankAuction& auction) { return auction.property_id; }
constexpr std::string_view id_name(const Tender*) { return "tender_id"; }
constexpr std::string_view id_name(const BankAuction*) { return "property_id"; }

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
                               [&](std::size_t position) { return id_of(rows[position]) == id; });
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
    const std::string_view id = id_of(row);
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

std::expected<CatalogueFormat, Error> catalogue_format(std::string_view path) {
    const auto ends_with = [&](std::string_view extension) {
        if (path.size() < extension.size()) return false;
        return std::equal(extension.begin(), extension.end(), path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
    };
    if (ends_with(".jsonl") || ends_with(".ndjson")) return CatalogueFormat::json_lines;
    if (ends_with(".csv")) return CatalogueFormat::csv;
    return std::unexpected(
        Error{"unknown catalogue format: the name must end in .jsonl or .ndjson (JSON Lines) or .csv (CSV)"});
}

std::unique_ptr<CatalogueReader> make_reader(CatalogueFormat format, CatalogueBuilder& into) {
    switch (format) {
        case CatalogueFormat::json_lines: return std::make_unique<JsonLinesReader>(into);
        case CatalogueFormat::csv: return std::make_unique<CsvCatalogueReader>(into);
    }
    return nullptr;
}

std::expected<LoadedRecords, std::vector<Error>> load_catalogue_files(const std::vector<std::string>& paths,
                                                                     LoadShape shape) {
    if (auto quick = quick_load(paths, shape)) return *std::move(quick);
    return plain_load(paths);
}

std::expected<LoadedRecords, std::vector<Error>> plain_load(const std::vector<std::string>& paths) {
    CatalogueBuilder builder;
    // Pieces of a mebibyte: few enough reads, and a small part of any
    // catalogue worth loading.
    std::vector<char> buffer(std::size_t{1} << 20);
    for (const std::string& path : paths) {
        if (builder.full()) break;
        builder.begin_file(path);
        const auto format = catalogue_format(path);
        if (!format) {
            builder.fault(0, format.error().message);
            continue;
        }
        auto file = platform::InputFile::open(path);
        if (!file) {
            builder.fault(0, file.error().message);
            continue;
        }
        const std::unique_ptr<CatalogueReader> reader = make_reader(*format, builder);
        bool whole = true;
        for (;;) {
            const auto got = file->read(buffer);
            if (!got) {
                builder.fault(0, got.error().message);
                whole = false;
                break;
            }
            if (*got == 0) break;
            if (!reader->feed(std::string_view(buffer.data(), *got))) {
                whole = false;
                break;
            }
        }
        if (whole) reader->finish();
        builder.end_file();
    }
    return builder.finish();
}

Catalogue with_records(Catalogue base, LoadedRecords loaded) {
    base.tenders = std::move(loaded.tenders);
    base.auctions = std::move(loaded.auctions);
    base.tender_texts = std::move(loaded.tender_texts);
    return base;
}

}  // namespace quillon
