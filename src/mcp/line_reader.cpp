#include "mcp/line_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace quillon::mcp {

namespace {

// How many bytes at the end of `bytes` (0 to 3) begin a sequence that needs
// more than is there: the next chunk may finish it, so it cannot fail yet.
std::size_t unfinished_sequence_length(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const std::uint8_t byte = s[bytes.size() - back];
        if (unicode::is_trail(byte)) continue;
        return static_cast<std::size_t>(unicode::trail_count(byte)) >= back ? back : 0;
    }
    return 0;
}

std::unexpected<Error> invalid_utf8() { return std::unexpected(Error::io(std::string(kInvalidUtf8))); }

}  // namespace

LineReader::LineReader(Source source, std::size_t chunk_size, std::size_t max_line)
    : source_(std::move(source)), chunk_size_(chunk_size == 0 ? 1 : chunk_size), max_line_(max_line) {}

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

bool LineReader::drop_checked_bytes() {
    const std::string_view pending = std::string_view(buffer_).substr(start_);
    // Cutting before an unfinished sequence is safe: the bytes before it end
    // on a boundary, so they are valid alone exactly when they are in the line.
    const std::size_t keep = unfinished_sequence_length(pending);
    if (!is_valid_utf8(pending.substr(0, pending.size() - keep))) return false;
    start_ = buffer_.size() - keep;
    return true;
}

std::expected<std::optional<Line>, Error> LineReader::next() {
    for (;;) {
        const std::size_t lf = buffer_.find('\n', start_ + scanned_);
        if (lf == std::string::npos && !ended_) {
            // Past the limit the line can only be dropped, so holding more of
            // it buys nothing. One byte more is held: a CR there may yet be
            // the start of the line's ending, which does not count.
            if (dropping_ || buffer_.size() - start_ > max_line_ + 1) {
                dropping_ = true;
                if (!drop_checked_bytes()) return invalid_utf8();
            }
            scanned_ = buffer_.size() - start_;
            auto more = fill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) ended_ = true;
            continue;
        }
        if (lf == std::string::npos && start_ == buffer_.size() && !dropping_) return std::nullopt;

        const std::size_t end = lf == std::string::npos ? buffer_.size() : lf + 1;
        std::string_view line = std::string_view(buffer_).substr(start_, end - start_);
        start_ = end;
        scanned_ = 0;
        // The LF takes part in the check, as it did in the stream.
        if (!is_valid_utf8(line)) return invalid_utf8();
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        // Judged on the whole line without its ending, so neither where the
        // reads happened to split it nor how it ends can matter.
        if (std::exchange(dropping_, false) || line.size() > max_line_) return OverlongLine{};
        return line;
    }
}

bool LineReader::line_ready() const {
    return ended_ || buffer_.find('\n', start_ + scanned_) != std::string::npos;
}

}  // namespace quillon::mcp
