#include "line_reader.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

namespace quillon::mcp {

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // ICU offsets are int32_t; walk in slices so that a huge line stays correct.
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // A slice may end inside a sequence; back up to its lead byte so that
        // the next slice starts on a boundary.
        std::size_t end = std::min(bytes.size(), offset + (std::size_t{1} << 30));
        for (int k = 0; k < 3 && end < bytes.size() && U8_IS_TRAIL(s[end]); ++k) --end;
        const auto length = static_cast<std::int32_t>(end - offset);
        std::int32_t i = 0;
        while (i < length) {
            UChar32 c = 0;
            // U8_NEXT yields a negative value for any ill-formed sequence,
            // surrogates and overlong forms included.
            U8_NEXT(s + offset, i, length, c);
            if (c < 0) return false;
        }
        offset = end;
    }
    return true;
}

LineReader::LineReader(Source source, std::size_t chunk_size)
    : source_(std::move(source)), chunk_size_(chunk_size == 0 ? 1 : chunk_size) {}

std::expected<bool, Error> LineReader::fill() {
    // Drop what was handed out before growing, so the buffer holds at most one
    // unfinished line plus one chunk.
    if (start_ != 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + chunk_size_);
    const auto got = source_(std::span<char>(buffer_.data() + old_size, chunk_size_));
    buffer_.resize(old_size + (got ? *got : 0));
    if (!got) return std::unexpected(got.error());
    return *got > 0;
}

std::expected<std::optional<std::string_view>, Error> LineReader::next() {
    for (;;) {
        const std::size_t lf = buffer_.find('\n', start_ + scanned_);
        std::string_view line;
        if (lf != std::string::npos) {
            line = std::string_view(buffer_).substr(start_, lf - start_ + 1);
            start_ = lf + 1;
            scanned_ = 0;
        } else if (ended_) {
            if (start_ == buffer_.size()) return std::nullopt;
            line = std::string_view(buffer_).substr(start_);
            start_ = buffer_.size();
        } else {
            scanned_ = buffer_.size() - start_;
            auto more = fill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) ended_ = true;
            continue;
        }
        // The LF takes part in the check, as it did in the stream.
        if (!is_valid_utf8(line)) return std::unexpected(Error::io(std::string(kInvalidUtf8)));
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        return line;
    }
}

}  // namespace quillon::mcp
