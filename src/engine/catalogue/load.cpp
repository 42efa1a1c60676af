#include "engine/catalogue/load.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "engine/catalogue/builder.hpp"
#include "engine/catalogue/quick.hpp"
#include "engine/catalogue/record_buffer.hpp"
#include "engine/catalogue/record_reader.hpp"
#include "platform/platform.hpp"

namespace quillon {
namespace {

// One file's records and faults into `builder`. `next_piece()` gives the
// file's bytes in turn (an empty piece at the end) or the Error that stopped
// its reading. Past the first faults the file is read on only to count them.
template <class NextPiece>
void read_file(CatalogueBuilder& builder, const CatalogueFormat& format, const ReaderOptions& options,
               NextPiece&& next_piece) {
    const std::unique_ptr<RecordReader> reader = format.make_reader(options);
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
    for (;;) {
        const std::expected<std::string_view, Error> piece = next_piece();
        if (!piece) {
            builder.fault(0, piece.error().message);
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
        builder.begin_file(name);
        const auto format = catalogue_format(name);
        if (!format) {
            builder.fault(0, format.error().message);
            continue;
        }
        auto pieces = open(file);
        if (!pieces) {
            builder.fault(0, pieces.error().message);
            continue;
        }
        read_file(builder, **format, options, *pieces);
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
    // Pieces of one buffer, each file's in turn.
    struct Pieces {
        platform::InputFile file;
        std::vector<char>* buffer;
        std::expected<std::string_view, Error> operator()() {
            const auto got = file.read(*buffer);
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
