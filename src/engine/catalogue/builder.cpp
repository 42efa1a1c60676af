#include "engine/catalogue/builder.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>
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
        const std::string_view compared = compared_id(id);
        return ids.find_or_add(std::hash<std::string_view>{}(compared), rows.size(), [&](std::size_t position) {
            return compared_id(record_id(rows[position])) == compared;
        });
    }
};

// The processes whose tenders were read from releases: where each one's
// tender is, and for each field the date of the release whose value it holds.
struct CatalogueBuilder::Processes {
    static constexpr std::size_t kFields = kFieldCount<Tender>;
    struct Process {
        std::size_t position;  // in the tenders
        std::array<std::int64_t, kFields> dates;
        std::vector<Sha256Digest> digests;  // of its releases, in file order
    };
    std::unordered_map<std::string, Process> by_id;
};

CatalogueBuilder::CatalogueBuilder()
    : tenders_(std::make_unique<Kind<Tender>>()), auctions_(std::make_unique<Kind<BankAuction>>()) {}

CatalogueBuilder::~CatalogueBuilder() = default;

void CatalogueBuilder::begin_file(std::string name) {
    files_.push_back(std::move(name));
    records_in_file_ = 0;
    faults_in_file_ = 0;
}

void CatalogueBuilder::end_file(const ReadNotes& notes) {
    if (records_in_file_ == 0 && faults_in_file_ == 0) fault(0, "the file holds no record");
    if (!notes.empty() && !files_.empty()) warnings_.push_back(files_.back() + ": " + notes.text());
}

void CatalogueBuilder::fault(std::uint64_t line, std::string_view what) {
    ++faults_in_file_;
    if (full()) {
        ++faults_not_shown_;
        return;
    }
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

namespace {

// Each field that `release` states and that no later release has set, from `from` into `into`.
void merge_fields(Tender& into, Tender&& from, const Release& release, std::span<std::int64_t> dates) {
    std::size_t i = 0;
    const auto take = [&](const auto& field) {
        const std::size_t at = i++;
        // The id stays the one the process was first read under: the
        // table of ids holds it.
        if (at == 0 || (release.stated >> at & 1U) == 0 || release.date < dates[at]) return;
        into.*field.member = std::move(from.*field.member);
        dates[at] = release.date;
    };
    std::apply([&](const auto&... field) { (take(field), ...); }, fields_of(&into));
}

}  // namespace

void CatalogueBuilder::add(Tender tender, std::uint64_t line, std::optional<Release> release) {
    ++records_in_file_;
    if (!release) {
        add_row(*tenders_, std::move(tender), line, files_, *this);
        return;
    }
    if (!processes_) processes_ = std::make_unique<Processes>();
    const auto known = processes_->by_id.find(release->process);
    if (known == processes_->by_id.end()) {
        const std::size_t position = tenders_->rows.size();
        add_row(*tenders_, std::move(tender), line, files_, *this);
        if (tenders_->rows.size() == position) return;  // a repeated id, told as a fault
        Processes::Process process{position, {}, {release->digest}};
        for (std::size_t i = 0; i < Processes::kFields; ++i) {
            process.dates[i] = (release->stated >> i & 1U) != 0 ? release->date : std::numeric_limits<std::int64_t>::min();
        }
        processes_->by_id.emplace(std::move(release->process), std::move(process));
        return;
    }
    Processes::Process& process = known->second;
    Tender& merged = tenders_->rows[process.position];
    merge_fields(merged, std::move(tender), *release, process.dates);
    // The digest over them all is made once, at the end: made at each
    // release, a process of n releases would hash n² digests.
    process.digests.push_back(release->digest);
}

void CatalogueBuilder::add(BankAuction auction, std::uint64_t line) {
    ++records_in_file_;
    add_row(*auctions_, std::move(auction), line, files_, *this);
}

std::expected<LoadedRecords, std::vector<Error>> CatalogueBuilder::finish() {
    if (!faults_.empty()) {
        if (faults_not_shown_ != 0) {
            faults_.emplace_back(fmt::format("{} more {} not shown", faults_not_shown_,
                                             faults_not_shown_ == 1 ? "fault" : "faults"));
        }
        faults_not_shown_ = 0;
        warnings_.clear();
        return std::unexpected(std::exchange(faults_, {}));
    }
    if (processes_) {
        std::string digests;
        for (const auto& [id, process] : processes_->by_id) {
            if (process.digests.size() < 2) continue;
            digests.clear();
            for (const Sha256Digest& digest : process.digests) {
                digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
            }
            tenders_->rows[process.position].verified_hash = to_hex(sha256(digests));
        }
    }
    LoadedRecords loaded{std::move(tenders_->rows), std::move(auctions_->rows), nullptr, std::exchange(warnings_, {})};
    tenders_ = std::make_unique<Kind<Tender>>();
    auctions_ = std::make_unique<Kind<BankAuction>>();
    processes_.reset();
    return loaded;
}

}  // namespace quillon
