#pragma once
// The CSV catalogue reader (RFC 4180, and what spreadsheets and portals
// write besides): a header row, then one record per row. Fields are
// separated by commas, semicolons or tabs, whichever the header holds most
// of outside quotes (commas on a tie); a field in double quotes may hold
// separators, line breaks and quotes written twice, and a quote inside a
// field that does not start with one is one of its characters. Rows end in
// CRLF or LF (the last one may end with the file); blank rows, and rows
// whose fields are all empty, are skipped, and a UTF-8 byte-order mark at
// the start is dropped. Text after a closing quote, a CR that no LF follows
// outside quotes and a quoted field that the file ends inside are grammar
// faults: the reader then stops reading that file, since where its rows
// start is no longer known.
//
// The header gives the layout (csv_layout.hpp), one a file; a fault in it
// ends the file's reading. Every row has the header's number of fields, or
// that number less the empty labels at the header's end; every field is
// UTF-8 (outside our own layout, every field read: a column passed over may
// hold what it likes); the fields pass the checks of fields.hpp. An
// estimated value left unknown is counted in the reader's notes. In our own
// layout a text is taken as written and money is a plain decimal number
// (85000000, 85000000.0, 8.5e7) or, for a tender, empty (unknown).
// Elsewhere, and in any column named by --field:
// - money is read as people write it (written_amount.hpp): "NA", "-" and
//   the like are unknown, and a text that is no amount is the row's fault;
// - a closing date that reads as one (written_date.hpp) is kept in our own
//   form, "2026-11-20 15:00 IST"; one that does not is kept as written and
//   counted as unreadable, and an empty one is not given (and counted);
// - the record's verified_hash is the SHA-256 of the row's own bytes as in
//   the file (without the line break that ends it), in lowercase hex.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/record_reader.hpp"

namespace quillon {

// The grammar alone: the fields of the row at the start of some bytes.
class CsvRowSplitter {
public:
    // The byte that separates a row's fields: ',', ';' or '\t'.
    void set_separator(char separator) { separator_ = separator; }

    enum class Split {
        row,     // a row, its fields in fields()
        blank,   // a blank row
        more,    // the row does not end within the bytes
        broken,  // a grammar fault, told in fault()
    };

    // Splits the row at the start of `bytes` and, unless it is `more` or
    // `broken`, removes it from them. `at_end`: nothing follows the bytes.
    Split split(std::string_view& bytes, bool at_end);

    // The last row's fields: views of the bytes split, or of this splitter's
    // own copies of fields whose doubled quotes were undone, valid until the
    // next split.
    [[nodiscard]] const std::vector<std::string_view>& fields() const { return fields_; }
    [[nodiscard]] std::string_view fault() const { return fault_; }

private:
    std::vector<std::string_view> fields_;
    // Fields whose doubled quotes were undone, by the order they came in; a
    // deque, since fields_ holds views of them while more are added.
    std::deque<std::string> unquoted_;
    std::string_view fault_;
    char separator_ = ',';
};

// A reader of one CSV catalogue file from its start.
[[nodiscard]] std::unique_ptr<RecordReader> make_csv_reader(const ReaderOptions& options = {});

}  // namespace quillon
