#pragma once
// The CSV catalogue reader (RFC 4180): a header row, then one record per
// row. Fields are separated by commas; a field in double quotes may hold
// commas, line breaks and quotes written twice. Rows end in CRLF or LF (the
// last one may end with the file); blank rows are skipped and a UTF-8
// byte-order mark at the start is dropped. A quote inside an unquoted field,
// text after a closing quote, a CR that no LF follows outside quotes and a
// quoted field that the file ends inside are grammar faults: the reader then
// stops reading that file, since where its rows start is no longer known.
//
// The header decides the kind, one per file: a "tender_id" column gives
// tenders, "property_id" bank auctions; both or neither is a fault, and so is
// a header name given twice or a missing column of the kind. Columns may come
// in any order; unknown ones are ignored. Every row has the header's number
// of fields; every field is UTF-8; the kind's fields pass the checks of
// fields.hpp, and its money is a plain decimal number (85000000, 85000000.0,
// 8.5e7).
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
};

// A reader of one CSV catalogue file from its start.
[[nodiscard]] std::unique_ptr<RecordReader> make_csv_reader(const ReaderOptions& options = {});

}  // namespace quillon
