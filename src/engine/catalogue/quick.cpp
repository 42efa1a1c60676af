#include "engine/catalogue/quick.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalogue/fields.hpp"
#include "engine/catalogue/record_buffer.hpp"
#include "engine/catalogue/record_reader.hpp"
#include "engine/catalogue/utf16_file.hpp"
#include "engine/core/share_out.hpp"
#include "engine/core/text_arena.hpp"
#include "platform/platform.hpp"
#include "text/byte_scan.hpp"

namespace quillon {
namespace {

// What one part of a file gives the quick load: its records in file order,
// the hashes of their ids, and the arena their texts lie in.
struct Part {
    std::vector<Tender> tenders;
    std::vector<BankAuction> auctions;
    std::vector<std::uint64_t> tender_ids;
    std::vector<std::uint64_t> auction_ids;
    // The hashes of the processes that its tenders are releases of (record_reader.hpp).
    std::vector<std::uint64_t> processes;
    TextArena texts;
    ReadNotes notes;
};

constexpr std::size_t kPartsPerProcessor = 4;
// Fewer bytes than a record of a real catalogue takes: a part takes room
// for a record per so many of its bytes before it reads any, unless the
// file's first lines tell how many a record takes (record_bytes).
constexpr std::uint64_t kBytesPerRecord = 128;

// The bytes a record takes, guessed from the lines that `sample` (bytes
// where the records start) holds: a little fewer than a line takes, since
// room taken for records that never come costs only addresses, while room
// too small is copied as it grows; and where a line is larger than a page
// of a part's room, that room would take a whole large page per part
// (take_room) for a part of a few thousand records, which the system must
// clear. A record of many lines is then guessed smaller than it is, which
// costs room only.
std::uint64_t record_bytes(std::string_view sample) {
    constexpr std::size_t kLinesToTell = 16;
    std::size_t lines = 0;
    std::size_t through = 0;  // the bytes of the whole lines
    for (std::size_t at = sample.find('\n'); at != std::string_view::npos; at = sample.find('\n', at + 1)) {
        ++lines;
        through = at + 1;
    }
    if (lines < kLinesToTell) return kBytesPerRecord;
    return std::max<std::uint64_t>(kBytesPerRecord, through / lines * 3 / 4);
}

// Room for `count` rows or more. Room taken but never touched costs no
// memory; but every page touched the first time costs a fault, which large
// pages make 512 times fewer, so large room is taken as the arenas' blocks
// are (block_bytes).
template <class Row>
void take_room(std::vector<Row>& rows, std::size_t count) {
    if (count <= rows.capacity()) return;
    rows.reserve(block_bytes(count * sizeof(Row)) / sizeof(Row));
    platform::prefer_large_pages(rows.data(), rows.capacity() * sizeof(Row));
}

std::uint64_t id_hash(std::string_view id) { return byte_scan::hash(compared_id(id)); }

// The parts' read buffers: a part takes one and gives it back when it ends,
// so that the parts after it read into memory already touched rather than
// into fresh pages the system must clear.
class Buffers {
public:
    explicit Buffers(std::size_t parts) { kept_.reserve(parts); }

    class Lease {
    public:
        Lease(Buffers& pool, std::size_t size) : pool_(&pool), bytes_(pool.take(size)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_->give(std::move(bytes_)); }
        std::vector<char>& operator*() { return bytes_; }

    private:
        Buffers* pool_;
        std::vector<char> bytes_;
    };

private:
    std::vector<char> take(std::size_t size) {
        std::vector<char> bytes;
        {
            const std::lock_guard lock(mutex_);
            if (!kept_.empty()) {
                bytes = std::move(kept_.back());
                kept_.pop_back();
            }
        }
        if (bytes.size() < size) bytes.resize(size);
        return bytes;
    }
    // Room for every part's buffer was taken at the start: this allocates
    // nothing, so a lease can end during unwinding.
    void give(std::vector<char> bytes) noexcept {
        const std::lock_guard lock(mutex_);
        if (kept_.size() < kept_.capacity()) kept_.push_back(std::move(bytes));
    }

    std::mutex mutex_;
    std::vector<std::vector<char>> kept_;
};

// One part's work. A part starts at the first record boundary past `from`
// (the first part: at `data_start` exactly) and takes every record that
// starts at or before `to`, so that each record is one part's: a record
// boundary is the byte after a line break outside quotes.
//
// Where a part starts is a guess when a line break may lie inside a record
// (RecordReader::Starts; a CSV field with a line break in it, which few
// files have): the byte after the first line break past `from`. The guess is
// checked once the part before has ended: a part is right when it starts
// where that one ended, and read again from there when it is not.
struct PartJob {
    const std::string* path = nullptr;
    const RecordReader* reader = nullptr;  // past the file's head
    std::uint64_t size = 0;
    std::uint64_t data_start = 0;  // past the file's head
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool first = false;
    std::optional<std::uint64_t> start;  // where to start, when known
    std::uint64_t record_bytes = kBytesPerRecord;  // a guess on the low side
    std::size_t piece = 0;
    std::atomic<bool>* stop = nullptr;   // set by a part that has failed where it surely starts right
    Buffers* buffers = nullptr;
    Part* out = nullptr;
};

// How a part went: whether it read every record it took, and the record
// boundaries it began and ended at.
struct PartRead {
    bool whole = false;
    std::uint64_t began = 0;
    std::uint64_t ended = 0;
};

// The byte after the first line break at or after `job.from`, or the end of
// the file when there is none.
std::optional<std::uint64_t> part_start(platform::InputFile& file, const PartJob& job) {
    std::vector<char> window(std::size_t{64} << 10);
    for (std::uint64_t at = job.from; at < job.size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), job.size - at));
        const auto got = file.read_at(at, std::span(window.data(), want));
        if (!got || *got != want) return std::nullopt;
        if (const void* end = std::memchr(window.data(), '\n', want)) {
            return at + static_cast<std::uint64_t>(static_cast<const char*>(end) - window.data()) + 1;
        }
        at += want;
    }
    return job.size;
}

// Sorts a part's hashes of its ids. Hashes spread evenly, so they are first
// cut by their top bits into buckets of a few each, which leaves little to
// sort; the library's sort takes a bucket that ids made to share hashes
// have filled.
void sort_hashes(std::vector<std::uint64_t>& hashes) {
    const std::size_t n = hashes.size();
    if (n < 64) {
        std::sort(hashes.begin(), hashes.end());
        return;
    }
    unsigned bits = 1;
    while ((std::size_t{8} << bits) < n && bits < 24) ++bits;
    const auto bucket = [bits](std::uint64_t hash) { return static_cast<std::size_t>(hash >> (64 - bits)); };
    std::vector<std::uint32_t> starts((std::size_t{1} << bits) + 1, 0);
    for (const std::uint64_t hash : hashes) ++starts[bucket(hash) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    std::vector<std::uint64_t> sorted;
    take_room(sorted, n);
    sorted.resize(n);
    for (const std::uint64_t hash : hashes) sorted[starts[bucket(hash)]++] = hash;
    // Each start is now its bucket's end.
    std::size_t from = 0;
    for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
        const std::size_t to = starts[b];
        if (to - from > 1) {
            std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(from), sorted.begin() + static_cast<std::ptrdiff_t>(to));
        }
        from = to;
    }
    hashes.swap(sorted);
}

// Reads one part; not whole at the first thing the quick load does not take.
PartRead read_part(const PartJob& job) {
    PartRead read;
    auto file = platform::InputFile::open(*job.path);
    if (!file) return read;
    std::uint64_t base = job.data_start;  // the file offset of buffer[0]
    if (job.start) {
        base = *job.start;
    } else if (!job.first) {
        const auto start = part_start(*file, job);
        if (!start) return read;
        base = *start;
    }
    read.began = base;
    const auto fail = [&] {
        // A part that surely starts where it should fails the load at what
        // it fails at, and the other parts can stop.
        if (job.first || job.start || job.reader->starts() == RecordReader::Starts::after_every_line_break) {
            job.stop->store(true);
        }
        return read;
    };
    Part& out = *job.out;
    // Room for about half the part's bytes: the texts of a record are about
    // half its line, less what repeats.
    out.texts = TextArena(static_cast<std::size_t>(
        std::clamp<std::uint64_t>((std::max(job.to, base) - base) / 2, 64 << 10, TextArena::kLargestBlockBytes)));
    // Room for the part's records of a kind, taken at its first record, so
    // that they are not copied again and again as they come; the first
    // part's is for the whole file's, since the others join it there.
    const std::uint64_t part_bytes = (job.first ? job.size : std::max(job.to, base)) - base + 1;
    const auto room = static_cast<std::size_t>(part_bytes / job.record_bytes) + 16;
    // A record read, and its id's hash while the id is at hand.
    const auto keep = [room]<class Row>(std::vector<Row>& rows, std::vector<std::uint64_t>& ids, Row&& row) {
        if (rows.empty()) {
            take_room(rows, room);
            take_room(ids, room);
        }
        ids.push_back(id_hash(record_id(row)));
        rows.push_back(std::move(row));
    };
    const std::unique_ptr<RecordReader> reader = job.reader->copy();
    Buffers::Lease lease(*job.buffers, job.piece);
    std::vector<char>& buffer = *lease;
    std::size_t held = 0;  // bytes of a record not yet whole, at the buffer's start
    std::uint64_t next = base + held;
    const auto ended = [&](std::uint64_t at) {
        out.notes = reader->notes;
        // Sorted here, on every processor, so that the check for repeats
        // after the last part only merges them.
        sort_hashes(out.tender_ids);
        sort_hashes(out.auction_ids);
        sort_hashes(out.processes);
        read.whole = true;
        read.ended = at;
        return read;
    };
    for (;;) {
        if (job.stop->load(std::memory_order_relaxed)) return read;
        if (base > job.to) return ended(base);
        if (held == buffer.size()) {
            // A record longer than a piece; past the longest a record may be, the plain load says so.
            if (held > RecordBuffer::kMaxRecordBytes) return fail();
            buffer.resize(buffer.size() * 2);
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, job.size - next));
        const auto got = file->read_at(next, std::span(buffer.data() + held, want));
        if (!got || *got != want) return fail();
        next += want;
        held += want;
        const bool at_end = next == job.size;
        std::string_view bytes(buffer.data(), held);
        const auto offset = [&] { return base + static_cast<std::uint64_t>(bytes.data() - buffer.data()); };
        while (!bytes.empty() && offset() <= job.to) {
            switch (reader->read(bytes, at_end, &out.texts)) {
                case RecordReader::Read::more: break;
                case RecordReader::Read::skip: continue;
                case RecordReader::Read::tender:
                    if (reader->release) {
                        // A process of several releases is the plain load's to merge.
                        out.processes.push_back(byte_scan::hash(reader->release->process));
                        reader->release.reset();
                    }
                    keep(out.tenders, out.tender_ids, std::move(reader->tender));
                    continue;
                case RecordReader::Read::auction:
                    keep(out.auctions, out.auction_ids, std::move(reader->auction));
                    continue;
                case RecordReader::Read::fault:
                case RecordReader::Read::broken: return fail();
            }
            break;  // more
        }
        if (at_end || (bytes.empty() && offset() > job.to)) return ended(offset());
        held = bytes.size();
        const std::uint64_t new_base = offset();
        std::memmove(buffer.data(), bytes.data(), held);
        base = new_base;
    }
}

// Whether no two of the parts' ids share a hash, each part's hashes sorted:
// the parts' runs merged in order, the smallest head next. A repeated id
// shares its hash, and so, once in billions of catalogues, may two ids that
// differ; either way the plain load reads the files and tells which.
bool hashes_apart(const std::vector<const std::vector<std::uint64_t>*>& runs) {
    using Head = std::pair<std::vector<std::uint64_t>::const_iterator, std::vector<std::uint64_t>::const_iterator>;
    std::vector<Head> heads;
    for (const auto* run : runs) {
        if (!run->empty()) heads.emplace_back(run->begin(), run->end());
    }
    const auto later = [](const Head& x, const Head& y) { return *x.first > *y.first; };
    std::make_heap(heads.begin(), heads.end(), later);
    std::optional<std::uint64_t> last;
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& head = heads.back();
        if (last == *head.first) return false;
        last = *head.first;
        if (++head.first == head.second) {
            heads.pop_back();
        } else {
            std::push_heap(heads.begin(), heads.end(), later);
        }
    }
    return true;
}

// A reader past what a file holds before its records (a byte-order mark, a
// header), and where the records start; none when that has a fault.
struct FileHead {
    std::unique_ptr<RecordReader> reader;
    std::uint64_t records_start = 0;
    std::uint64_t record_bytes = kBytesPerRecord;
};

std::optional<FileHead> read_head(platform::InputFile& file, std::uint64_t size, const CatalogueFormat& format,
                                  const ReaderOptions& options) {
    std::vector<char> buffer(std::size_t{64} << 10);
    for (;;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size));
        const auto got = file.read_at(0, std::span(buffer.data(), want));
        if (!got || *got != want) return std::nullopt;
        const bool at_end = want == size;
        std::string_view bytes(buffer.data(), want);
        // A file in UTF-16 is the plain load's to decode.
        if (Utf16File::order_of(bytes) != Utf16File::Order::none) return std::nullopt;
        FileHead head{format.make_reader(options)};
        RecordReader::Read read = RecordReader::Read::skip;
        while (!head.reader->past_head() && read == RecordReader::Read::skip) {
            read = head.reader->read(bytes, at_end, nullptr);
        }
        if (read == RecordReader::Read::skip) {
            head.records_start = static_cast<std::uint64_t>(bytes.data() - buffer.data());
            head.record_bytes = record_bytes(bytes);
            return head;
        }
        if (read != RecordReader::Read::more || at_end) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// One file cut into parts: the jobs that read them, each into its Part.
struct CutFile {
    FileHead head;
    PartJob job;  // what every part's job shares
    std::size_t count = 0;
    std::unique_ptr<Buffers> buffers;
};

// Opens a file, reads its head, and decides its parts: none when the file
// cannot be read or holds what the quick load does not take.
std::optional<CutFile> cut_file(const std::string& path, LoadShape shape, const ReaderOptions& options,
                               std::atomic<bool>& stop) {
    // Standard input cannot be read in parts.
    if (path == kStandardInput) return std::nullopt;
    const auto format = catalogue_format(path);
    if (!format) return std::nullopt;
    auto file = platform::InputFile::open(path);
    if (!file) return std::nullopt;
    const auto size = file->size();
    if (!size || *size == 0) return std::nullopt;
    auto head = read_head(*file, *size, **format, options);
    if (!head) return std::nullopt;
    CutFile cut;
    cut.head = std::move(*head);
    PartJob& job = cut.job;
    job.path = &path;
    job.reader = cut.head.reader.get();
    job.size = *size;
    job.data_start = cut.head.records_start;
    job.record_bytes = cut.head.record_bytes;
    job.piece = std::max<std::size_t>(shape.piece_bytes, 1);
    job.stop = &stop;
    const std::uint64_t data_bytes = job.size - job.data_start;
    cut.count = shape.parts;
    if (job.reader->starts() == RecordReader::Starts::only_where_read) {
        cut.count = 1;
    } else if (cut.count == 0) {
        // A few parts a processor, taken in turn, so that one slowed
        // thread does not hold up the rest; and parts of at least a few
        // mebibytes, since each costs a start of its own.
        cut.count = static_cast<std::size_t>(std::min<std::uint64_t>(processor_count() * kPartsPerProcessor,
                                                                      std::max<std::uint64_t>(1, data_bytes >> 22)));
    }
    cut.buffers = std::make_unique<Buffers>(cut.count);
    job.buffers = cut.buffers.get();
    return cut;
}

// Reads a cut file's parts on every processor, appended to `parts` in file
// order; false at anything the quick load does not take.
bool read_parts(const CutFile& cut, std::vector<Part>& parts, std::atomic<bool>& stop) {
    const std::size_t count = cut.count;
    const std::size_t processors = processor_count();
    const std::uint64_t data_start = cut.job.data_start;
    const std::uint64_t data_bytes = cut.job.size - data_start;
    const std::size_t first_part = parts.size();
    parts.resize(first_part + count);
    std::vector<PartJob> jobs(count, cut.job);
    // The first part's rows stay where they are and the others' join
    // them, so it is the largest: most of one processor's share, while
    // the others take the smaller parts that follow in turn.
    const std::uint64_t first_bytes = count > processors ? data_bytes * 4 / (5 * processors) : data_bytes / count;
    const auto cut_at = [&](std::size_t k) {
        if (k == 0) return data_start;
        return data_start + first_bytes + (data_bytes - first_bytes) * (k - 1) / (count - 1);
    };
    for (std::size_t k = 0; k < count; ++k) {
        jobs[k].first = k == 0;
        jobs[k].from = cut_at(k);
        jobs[k].to = k + 1 == count ? cut.job.size : cut_at(k + 1);
        jobs[k].out = &parts[first_part + k];
    }
    std::vector<PartRead> reads(count);
    share_out(count, processors, [&](std::size_t k) {
        try {
            reads[k] = read_part(jobs[k]);
        } catch (const std::exception&) {
            stop.store(true);  // the plain load meets it again, and reports it
        }
    });
    // Each part must start where the one before ended; one that guessed
    // wrong is read again from there, before the next is checked.
    for (std::size_t k = 1; k < count && !stop.load(); ++k) {
        if (!reads[k - 1].whole || reads[k].began == reads[k - 1].ended) continue;
        parts[first_part + k] = Part();
        jobs[k].start = reads[k - 1].ended;
        reads[k] = read_part(jobs[k]);
    }
    if (stop.load() || !std::all_of(reads.begin(), reads.end(), [](const PartRead& read) { return read.whole; })) {
        return false;
    }
    // A file without records: "holds no record" is the plain load's to say.
    return std::any_of(parts.begin() + static_cast<std::ptrdiff_t>(first_part), parts.end(),
                       [](const Part& part) { return !part.tenders.empty() || !part.auctions.empty(); });
}

// The parts' rows in one run, the first part's staying where they are and
// the others joining them, while the ids' hashes are checked for repeats on
// another thread; none when two share a hash.
std::optional<LoadedRecords> gather(std::vector<Part>& parts) {
    if (parts.empty()) return std::nullopt;
    std::size_t tenders = 0;
    std::size_t auctions = 0;
    std::vector<const std::vector<std::uint64_t>*> tender_ids;
    std::vector<const std::vector<std::uint64_t>*> auction_ids;
    std::vector<const std::vector<std::uint64_t>*> processes;
    for (const Part& part : parts) {
        tenders += part.tenders.size();
        auctions += part.auctions.size();
        tender_ids.push_back(&part.tender_ids);
        processes.push_back(&part.processes);
        auction_ids.push_back(&part.auction_ids);
    }
    std::atomic<bool> apart{false};
    LoadedRecords loaded;
    auto arenas = std::make_shared<std::vector<TextArena>>();
    const auto check = [&] {
        try {
            apart.store(hashes_apart(tender_ids) && hashes_apart(auction_ids) && hashes_apart(processes));
        } catch (const std::exception&) {
            // out of memory: the plain load then tells
        }
    };
    const auto join = [&] {
        loaded.tenders = std::move(parts.front().tenders);
        loaded.auctions = std::move(parts.front().auctions);
        if (loaded.tenders.capacity() < tenders) take_room(loaded.tenders, tenders);
        if (loaded.auctions.capacity() < auctions) take_room(loaded.auctions, auctions);
        arenas->reserve(parts.size());
        arenas->push_back(std::move(parts.front().texts));
        for (auto part = parts.begin() + 1; part != parts.end(); ++part) {
            loaded.tenders.insert(loaded.tenders.end(), std::make_move_iterator(part->tenders.begin()),
                                  std::make_move_iterator(part->tenders.end()));
            loaded.auctions.insert(loaded.auctions.end(), std::make_move_iterator(part->auctions.begin()),
                                   std::make_move_iterator(part->auctions.end()));
            arenas->push_back(std::move(part->texts));
            // Its rows' room goes back before the next part's is touched;
            // its ids' hashes stay, for the check that may still read them.
            part->tenders = {};
            part->auctions = {};
        }
    };
    std::exception_ptr failure;
    share_out(2, processor_count(), [&](std::size_t k) {
        if (k == 0) {
            check();
            return;
        }
        try {
            join();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    if (!apart.load()) return std::nullopt;
    loaded.tender_texts = std::move(arenas);
    return loaded;
}

}  // namespace

std::optional<LoadedRecords> quick_load(const std::vector<std::string>& paths, LoadShape shape,
                                        const ReaderOptions& options) {
    std::vector<Part> parts;
    std::atomic<bool> stop{false};
    std::vector<std::string> warnings;
    for (const std::string& path : paths) {
        const std::optional<CutFile> cut = cut_file(path, shape, options, stop);
        const std::size_t first_part = parts.size();
        if (!cut || !read_parts(*cut, parts, stop)) return std::nullopt;
        ReadNotes notes;
        for (std::size_t k = first_part; k < parts.size(); ++k) notes.add(parts[k].notes);
        if (!notes.empty()) warnings.push_back(path + ": " + notes.text());
    }
    auto loaded = gather(parts);
    if (loaded) loaded->warnings = std::move(warnings);
    return loaded;
}

}  // namespace quillon
