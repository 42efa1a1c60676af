#pragma once
// The plain load's adapter between a file read in pieces and a reader that
// takes whole records (record_reader.hpp): the pieces are held only until the
// record they end is whole, so a file is never in memory whole, and every
// way of cutting it gives the same records, at the same lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quillon {

class RecordBuffer {
public:
    // The most bytes a record may take: past it, a file that never breaks
    // its line (/dev/zero, a binary file under a catalogue's name) stops
    // at once rather than filling memory.
    static constexpr std::size_t kMaxRecordBytes = std::size_t{16} << 20;

    enum class Step {
        more,  // the record does not end within the bytes: they are left as they were
        next,  // the record was taken from the bytes
        stop,  // the record was taken, and no more is to be read
    };

    // The next piece of the file. `take(bytes, at_end, line)` is called for
    // each record that is whole, at the start of `bytes`, `line` the line
    // (from 1) where it starts; it removes the record from them. False once
    // a take has stopped: later pieces are ignored.
    template <class Take>
    bool feed(std::string_view piece, Take&& take) {
        if (stopped_) return false;
        if (pending_.empty()) {
            // The usual case: the records that this piece holds whole are read in place.
            std::string_view bytes = piece;
            if (!run(bytes, false, take)) return false;
            hold(bytes);
            return !too_long();
        }
        pending_.append(piece);
        // A record longer than a piece is tried again only once the bytes
        // held have doubled, so that cutting a file finely costs no more
        // than twice the reading of it whole.
        if (pending_.size() < retry_at_ && pending_.size() <= kMaxRecordBytes) return true;
        std::string_view bytes = pending_;
        if (!run(bytes, false, take)) return false;
        pending_.erase(0, pending_.size() - bytes.size());
        retry_at_ = 2 * pending_.size();
        return !too_long();
    }

    // Takes the records that what is held holds whole, as if the bytes held
    // had doubled: before a fault that ends the file early (its last piece
    // could not be read), so that what came before it is read alike however
    // the file was cut. False once a take has stopped, as feed.
    template <class Take>
    bool drain(Take&& take) {
        if (stopped_) return false;
        if (pending_.empty()) return true;
        std::string_view bytes = pending_;
        if (!run(bytes, false, take)) return false;
        pending_.erase(0, pending_.size() - bytes.size());
        return true;
    }

    // Whether a record ran past kMaxRecordBytes: reading stopped there.
    [[nodiscard]] bool too_long() {
        if (pending_.size() <= kMaxRecordBytes) return false;
        stopped_ = true;
        return true;
    }
    // The line (from 1) where the record not yet whole starts.
    [[nodiscard]] std::uint64_t line() const { return line_; }

    // The end of the file: what is held is taken as its last records.
    template <class Take>
    void finish(Take&& take) {
        if (stopped_) return;
        std::string_view bytes = pending_;
        (void)run(bytes, true, take);
        pending_.clear();
    }

private:
    template <class Take>
    bool run(std::string_view& bytes, bool at_end, Take& take) {
        while (!bytes.empty()) {
            const std::string_view before = bytes;
            const Step step = take(bytes, at_end, line_);
            if (step == Step::more) {
                bytes = before;
                return true;
            }
            line_ += line_breaks(before.substr(0, before.size() - bytes.size()));
            if (step == Step::stop) {
                stopped_ = true;
                return false;
            }
        }
        return true;
    }

    void hold(std::string_view bytes) {
        pending_.assign(bytes);
        retry_at_ = 2 * pending_.size();
    }

    static std::uint64_t line_breaks(std::string_view record) {
        std::uint64_t count = 0;
        if (record.empty()) return count;
        const char* p = record.data();
        const char* const end = p + record.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++count;
            ++p;
        }
        return count;
    }

    std::string pending_;  // the start of a record not yet whole
    std::size_t retry_at_ = 0;
    std::uint64_t line_ = 1;
    bool stopped_ = false;
};

}  // namespace quillon
