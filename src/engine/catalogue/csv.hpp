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
// of fields; every field is UTF-8; the kind's text fields hold at most
// kMaxFieldBytes, its id is not empty, and its money is a plain decimal
// number (85000000, 85000000.0, 8.5e7), finite and not negative.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalogue/load.hpp"

namespace quillon {

// The grammar alone: bytes in, rows of fields out, in pieces of any size.
class CsvParser {
public:
    class Rows {
    public:
        // One row, the line it starts on. False stops the parser.
        virtual bool row(std::vector<std::string>& fields, std::uint64_t line) = 0;
        // A grammar fault in the row that starts on `line`; the parser stops.
        virtual void fault(std::uint64_t line, std::string_view what) = 0;

    protected:
        ~Rows() = default;
    };

    explicit CsvParser(Rows& rows) : rows_(rows) {}

    // False once the parser has stopped; the bytes after that are ignored.
    bool feed(std::string_view bytes);
    // The end of the input: a last row without its line break ends here.
    void finish();

private:
    enum class State { row_start, field_start, unquoted, quoted, quote_in_quoted, after_cr };

    bool end_row();
    bool stop(std::string_view what);

    Rows& rows_;
    State state_ = State::row_start;
    bool stopped_ = false;
    std::vector<std::string> fields_;  // the current row's, the last one still growing
    std::uint64_t line_ = 1;       // where the next byte is
    std::uint64_t row_line_ = 1;   // where the current row started
};

class TextArena;

// What a CSV catalogue's header row says: the kind of its records, its
// number of fields, and the column of each field of the kind.
struct CsvLayout {
    enum class Kind { tenders, auctions };
    Kind kind = Kind::tenders;
    std::size_t width = 0;
    std::vector<std::size_t> columns;
};

// The rows of a CSV catalogue taken whole from bytes in memory, for a reader
// that holds whole rows at once (the quick load in catalogue_file.cpp). The
// same grammar and checks as CsvParser and CsvCatalogueReader, and the same
// records; a row that they would fault is a fault here too, with the same
// words where the row alone decides them.
class CsvRowReader {
public:
    enum class Read { record, blank, more, fault };

    // A reader of a file whose header is read already, or (with no layout)
    // one that is to read it.
    explicit CsvRowReader(CsvLayout layout = {}) : layout_(std::move(layout)) {}

    // The header row at the start of `bytes` (after any byte-order mark),
    // which is then consumed; `at_end` when nothing follows these bytes.
    // `more` when the row does not end within them.
    Read header(std::string_view& bytes, bool at_end);
    // The next row of `bytes`, consumed when it is whole: its record is left
    // in `tender` or `auction` (as the header's kind says), with its texts in
    // `arena`.
    Read row(std::string_view& bytes, bool at_end, TextArena& arena);

    [[nodiscard]] const CsvLayout& layout() const { return layout_; }

    Tender tender;
    BankAuction auction;
    std::string fault;

private:
    Read fields(std::string_view& bytes, bool at_end);

    CsvLayout layout_;
    std::vector<std::string_view> fields_;
    // Fields whose doubled quotes were undone, by the order they came in; a
    // deque, since fields_ holds views of them while more are added.
    std::deque<std::string> unquoted_;
};

class CsvCatalogueReader final : public CatalogueReader, private CsvParser::Rows {
public:
    explicit CsvCatalogueReader(CatalogueBuilder& into);

    bool feed(std::string_view bytes) override;
    void finish() override;

private:
    bool row(std::vector<std::string>& fields, std::uint64_t line) override;
    void fault(std::uint64_t line, std::string_view what) override;
    bool header(std::vector<std::string>& names, std::uint64_t line);
    template <class Record>
    void record(std::vector<std::string>& fields, std::uint64_t line);

    CatalogueBuilder& into_;
    CsvParser parser_;
    bool first_bytes_ = true;  // a byte-order mark may still come
    std::string held_;         // the first bytes, while they may be one
    bool header_read_ = false;
    CsvLayout layout_;
};

}  // namespace quillon
