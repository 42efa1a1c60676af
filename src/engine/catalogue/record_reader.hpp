#pragma once
// What every catalogue format's reader is: bytes of a file in, one whole
// record (or the fault in it) out at a time. Both loads use the same readers:
// the plain load through a buffer that holds a file's pieces until a record
// is whole (record_buffer.hpp), the quick load over parts of a file read
// whole (quick.hpp). A new format is a reader of this kind and a line in the
// table of formats (formats.cpp).
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/records.hpp"

namespace quillon {

class TextArena;

// A user's label for one field of the records in a layout the program does
// not know, or in place of the one it found (--field NAME=LABEL): a header
// label of a CSV file, or a JSON path (`tender/items/0/description`).
struct FieldLabel {
    std::string field;  // one of the record's field names
    std::string label;
};

// What a reader is told beside a file's bytes.
struct ReaderOptions {
    std::vector<FieldLabel> fields;  // in the order given: a later one for the same field wins
};

// What a file's records were read without, said after the load (one line
// per file) so that nothing is dropped or left unknown unseen.
struct ReadNotes {
    std::uint64_t releases_without_tender = 0;  // left out
    // Values in another currency, left unknown: each currency in the order first met.
    std::vector<std::pair<std::string, std::uint64_t>> foreign_values;
    std::uint64_t values_not_given = 0;
    std::uint64_t closing_dates_not_given = 0;
    std::uint64_t closing_dates_unreadable = 0;  // kept as text, unknown as instants

    void count_foreign_value(std::string_view currency);
    void add(const ReadNotes& other);
    [[nodiscard]] bool empty() const;
    // "92 releases hold no tender; 12 values in MXN left unknown; 40 closing dates unreadable"
    [[nodiscard]] std::string text() const;
};

// A tender read from one release of a contracting process (OCDS), which
// other releases of the same process may update: the load merges them field
// by field, each field taking the value of the latest release that states
// it (ties: the later in the file), and the process is one tender. Its
// verified_hash is the release's digest, or for several releases the
// SHA-256 of their digests in file order.
struct Release {
    std::string process;  // the ocid
    // When the release was made, in seconds since 1970; none sorts first.
    std::int64_t date = std::numeric_limits<std::int64_t>::min();
    // Bit i: the release states field i of the tender's field list
    // (record_fields.hpp); a field it leaves out keeps an earlier one's value.
    std::uint32_t stated = 0;
    Sha256Digest digest{};
};

class RecordReader {
public:
    enum class Read {
        more,     // the record does not end within the bytes given: give more
        skip,     // bytes that hold no record (a blank line, a byte-order mark, a header)
        tender,   // a record, left in `tender`
        auction,  // a record, left in `auction`
        fault,    // a record with a fault, told in `fault`; reading goes on after it
        broken,   // a fault (in `fault`) after which where the records start is no
                  // longer known: the rest of the file cannot be read
    };

    // Where in a file a record may start, for a reader of parts of it that
    // starts after a line break.
    enum class Starts {
        after_every_line_break,  // a line break always ends a record
        after_most_line_breaks,  // a line break may lie inside a record (a quoted field)
        where_found,             // where find_start() finds one, which may be wrong
                                 // (the next element of an array on one long line)
        only_where_read,         // a part may not start anywhere but where the last one ended
    };

    virtual ~RecordReader() = default;

    // Reads what is at the start of `bytes` and removes it from them; on
    // `more` they are left as they were. `at_end`: nothing follows these
    // bytes in the file, so `more` never comes. The first call must get the
    // file's first bytes. A tender's texts go into `arena` when one is
    // given, else each into its own block.
    virtual Read read(std::string_view& bytes, bool at_end, TextArena* arena) = 0;

    // Whether what a file holds before its records (a byte-order mark, a
    // header) has been read: reads give only records, blanks and faults.
    [[nodiscard]] virtual bool past_head() const = 0;
    // A reader in this one's state, for reading on from another place where
    // a record starts.
    [[nodiscard]] virtual std::unique_ptr<RecordReader> copy() const = 0;
    [[nodiscard]] virtual Starts starts() const = 0;
    // With Starts::where_found: the offset in `bytes`, some bytes of the file
    // from a place where no record need start, of the first byte past their
    // start where a record seems to start; npos when none is in sight. A
    // guess, as a line break is: the quick load checks it.
    [[nodiscard]] virtual std::size_t find_start(std::string_view bytes) const {
        (void)bytes;
        return std::string_view::npos;
    }

    // What the quick load takes room by before it reads a part of a file:
    // fewer bytes than a record of the format takes, so that the room for
    // a part's rows is seldom short, and how many bytes give a byte of the
    // texts it keeps (less what repeats). Room taken too large is taken in
    // large pages, which the system then fills whole.
    struct Density {
        std::uint64_t bytes_per_record = 128;
        std::uint64_t bytes_per_text_byte = 2;
    };
    [[nodiscard]] virtual Density density() const { return {}; }

    Tender tender;
    BankAuction auction;
    std::string fault;
    // With a `tender` that is one release of a contracting process: what the
    // load needs to merge it with the process's other releases. Empty for a
    // record that stands alone.
    std::optional<Release> release;
    // Kept over the whole file: what its records were read without.
    ReadNotes notes;

protected:
    RecordReader() = default;
    RecordReader(const RecordReader&) = default;
    RecordReader& operator=(const RecordReader&) = default;
};

// Removes a UTF-8 byte-order mark from the start of a file's bytes, if they
// start with one; false when they are too few to tell.
inline bool skip_byte_order_mark(std::string_view& bytes, bool at_end) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) {
        bytes.remove_prefix(kByteOrderMark.size());
    } else if (!at_end && kByteOrderMark.starts_with(bytes)) {
        return false;
    }
    return true;
}

}  // namespace quillon
