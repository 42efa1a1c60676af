#include "engine/catalogue/load.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/builder.hpp"
#include "engine/catalogue/quick.hpp"
#include "engine/catalogue/record_buffer.hpp"
#include "engine/catalogue/record_reader.hpp"
#include "engine/catalogue/utf16_file.hpp"
#include "platform/platform.hpp"

namespace quillon {
namespace {

// A file's pieces as UTF-8: those of a file marked as UTF-16 decoded, the
// others as they come. The first call reads on until it can tell (two bytes).
template <class NextPiece>
class Utf8Pieces {
public:
    explicit Utf8Pieces(NextPiece& next) : next_(next) {}

    // The first bytes of the file, once the first piece has been asked for.
    std::expected<std::string_view, Error> operator()() {
        if (failed_) return std::unexpected(*failed_);
        if (!started_) return start();
        auto piece = next_();
        if (!piece || !utf16_) return piece;
        return decoded(*piece, piece->empty());
    }

private:
    std::expected<std::string_view, Error> start() {
        started_ = true;
        while (head_.size() < 2) {
            auto piece = next_();
            if (!piece) return piece;
            if (piece->empty()) break;
            head_.append(*piece);
        }
        const Utf16File::Order order = Utf16File::order_of(head_);
        if (order == Utf16File::Order::none) return std::string_view(head_);
        utf16_.emplace(order);
        return decoded(std::string_view(head_).substr(2), false);
    }

    std::expected<std::string_view, Error> decoded(std::string_view piece, bool at_end) {
        if (!utf16_->decode(piece, at_end, out_)) {
            // The text before the fault comes first, as it would have in
            // smaller pieces; the fault with the next call.
            failed_ = Error{std::string(utf16_->fault)};
            if (out_.empty()) return std::unexpected(*failed_);
            return std::string_view(out_);
        }
        // An empty piece ends the file: one that decodes to nothing yet (a
        // lone byte) is asked again for.
        if (out_.empty() && !at_end) return operator()();
        return std::string_view(out_);
    }

    NextPiece& next_;
    bool started_ = false;
    std::string head_;
    std::optional<Utf16File> utf16_;
    std::string out_;
    std::optional<Error> failed_;
};

// The format that a file's content gives, for one without a name that
// does (standard input): JSON when it starts with an object or an array,
// else CSV.
const CatalogueFormat& format_of_content(std::string_view first) {
    const std::size_t start = first.find_first_not_of(" \t\r\n");
    std::string_view text = start == std::string_view::npos ? std::string_view() : first.substr(start);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const bool json = text.starts_with('{') || text.starts_with('[');
    return **catalogue_format(json ? "standard-input.jsonl" : "standard-input.csv");
}

// One file's records and faults into `builder`. `next_piece()` gives the
// file's bytes in turn (an empty piece at the end) or the Error that stopped
// its reading. Past the first faults the file is read on only to count them.
template <class NextPiece>
void read_file(CatalogueBuilder& builder, const CatalogueFormat* format, const ReaderOptions& options,
               NextPiece&& file_piece) {
    Utf8Pieces<NextPiece> next_piece(file_piece);
    std::expected<std::string_view, Error> first = next_piece();
    if (!first) {
        builder.fault(0, first.error().message);
        builder.end_file();
        return;
    }
    if (format == nullptr) format = &format_of_content(*first);
    const std::unique_ptr<RecordReader> reader = format->make_reader(options);
    const auto take = [&](std::string_view& bytes, bool at_end, std::uint64_t line) {
        switch (reader->read(bytes, at_end, nullptr)) {
            case RecordReader::Read::more: return RecordBuffer::Step::more;
            case RecordReader::Read::skip: break;
            case RecordReader::Read::tender:
                builder.add(std::move(reader->tender), line, std::exchange(reader->release, std::nullopt));
                break;
            case RecordReader::Read::auction: builder.add(std::move(reader->auction), line); break;
            case RecordReader::Read::fault: builder.fault(line, reader->fault); break;
            case RecordReader::Read::broken: builder.fault(line, reader->fault); return RecordBuffer::Step::stop;
        }
        return RecordBuffer::Step::next;
    };
    RecordBuffer buffer;
    for (bool at_first = true;; at_first = false) {
        const std::expected<std::string_view, Error> piece = at_first ? first : next_piece();
        if (!piece) {
            // What was read before the fault is read as records, however the
            // file came in pieces; a fault among them that stops the file
            // stops it before this one, as it would have with the file whole.
            if (buffer.drain(take)) builder.fault(0, piece.error().message);
            break;
        }
        if (piece->empty()) {
            buffer.finish(take);
            break;
        }
        if (!buffer.feed(*piece, take)) break;
    }
    if (buffer.too_long()) {
        builder.fault(buffer.line(), fmt::format("more than {} MiB without the end of a record (a line or row this "
                                                 "long is not a catalogue's)",
                                                 RecordBuffer::kMaxRecordBytes >> 20));
    }
    builder.end_file(reader->notes);
}

// The plain load over files named by `name_of(file)` whose bytes
// `open(file)` gives: a function that gives their pieces, or the Error that
// keeps the file from being read.
template <class File, class NameOf, class Open>
void read_files(CatalogueBuilder& builder, const std::vector<File>& files, const ReaderOptions& options,
                NameOf name_of, Open open) {
    for (const File& file : files) {
        const std::string& name = name_of(file);
        builder.begin_file(name == kStandardInput ? std::string(kStandardInputName) : name);
        const CatalogueFormat* format = nullptr;  // standard input's is found from what it holds
        if (name != kStandardInput) {
            const auto named = catalogue_format(name);
            if (!named) {
                builder.fault(0, named.error().message);
                continue;
            }
            format = *named;
        }
        auto pieces = open(file);
        if (!pieces) {
            builder.fault(0, pieces.error().message);
            continue;
        }
        read_file(builder, format, options, *pieces);
    }
}

}  // namespace

std::expected<LoadedRecords, std::vector<Error>> load_catalogue_files(const std::vector<std::string>& paths,
                                                                     LoadShape shape, const ReaderOptions& options) {
    if (auto quick = quick_load(paths, shape, options)) return *std::move(quick);
    return plain_load(paths, options);
}

std::expected<LoadedRecords, std::vector<Error>> plain_load(const std::vector<std::string>& paths,
                                                            const ReaderOptions& options) {
    // Pieces of one buffer, each file's in turn; standard input's when the
    // file has none.
    struct Pieces {
        std::optional<platform::InputFile> file;
        std::vector<char>* buffer;
        std::expected<std::string_view, Error> operator()() {
            const auto got = file ? file->read(*buffer) : platform::read_input(*buffer);
            if (!got) return std::unexpected(got.error());
            return std::string_view(buffer->data(), *got);
        }
    };
    // The builder outlives the buffer: a load that ends in faults frees the
    // records it read only after the buffer has gone back, which would
    // otherwise make the allocator sweep up all their blocks at once.
    CatalogueBuilder builder;
    {
        std::vector<char> buffer(kPieceBytes);
        const auto open = [&buffer](const std::string& path) -> std::expected<Pieces, Error> {
            if (path == kStandardInput) return Pieces{std::nullopt, &buffer};
            auto file = platform::InputFile::open(path);
            if (!file) return std::unexpected(file.error());
            return Pieces{*std::move(file), &buffer};
        };
        read_files(builder, paths, options, [](const std::string& path) -> const std::string& { return path; }, open);
    }
    return builder.finish();
}

std::expected<LoadedRecords, std::vector<Error>> read_catalogue_bytes(const std::vector<CatalogueBytes>& files,
                                                                     std::size_t piece_bytes,
                                                                     const ReaderOptions& options) {
    struct Pieces {
        std::string_view rest;
        std::size_t piece;
        std::expected<std::string_view, Error> operator()() {
            const std::string_view next = rest.substr(0, piece);
            rest.remove_prefix(next.size());
            return next;
        }
    };
    const std::size_t piece = std::max<std::size_t>(piece_bytes, 1);
    const auto open = [piece](const CatalogueBytes& file) -> std::expected<Pieces, Error> {
        return Pieces{file.bytes, piece};
    };
    CatalogueBuilder builder;
    read_files(builder, files, options, [](const CatalogueBytes& file) -> const std::string& { return file.name; },
               open);
    return builder.finish();
}

Catalogue with_records(Catalogue base, LoadedRecords loaded) {
    base.tenders = std::move(loaded.tenders);
    base.auctions = std::move(loaded.auctions);
    base.tender_texts = std::move(loaded.tender_texts);
    return base;
}

}  // namespace quillon
