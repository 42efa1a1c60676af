#pragma once
// The JSON Lines catalogue reader: one JSON object per line, read whole and
// strictly by the system's own JSON reader (json_text::read), so every line is
// checked in full, members that are skipped included.
//
// An object with "tender_id" is a tender, with "property_id" a bank auction;
// both or neither is a fault. Every field of the kind is required: texts as
// JSON strings (UTF-8, at most kMaxFieldBytes; the id not empty), money as
// JSON numbers (finite, not negative). A member name given twice in any
// object of the line is a fault; unknown members are ignored. Blank lines
// are skipped; a CR before the LF and a UTF-8 byte-order mark at the start
// of the file are accepted. One fault at most per line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalogue/load.hpp"

namespace quillon {

class TextArena;

// One line of a JSON Lines catalogue, read whole: its record, or why it has
// none. The usual line (one flat object of strings without escapes and of
// numbers) is read by a scan made for it; any other goes to the full reader,
// so the two give the same record and the same fault for every line.
class JsonLineReader {
public:
    // `scan` false sends every line to the full reader: for tests that hold
    // the scan to it.
    explicit JsonLineReader(bool scan = true);
    ~JsonLineReader();
    JsonLineReader(const JsonLineReader&) = delete;
    JsonLineReader& operator=(const JsonLineReader&) = delete;

    enum class Read { blank, tender, auction, fault };

    // `line` without its LF; `first` when it is the file's first line, which
    // may start with a byte-order mark. The record read is left in `tender`
    // or `auction`, the fault in `fault`. Texts of a tender are kept in
    // `arena` when one is given, else each in its own block.
    Read read(std::string_view line, bool first, TextArena* arena);

    Tender tender;
    BankAuction auction;
    std::string fault;

private:
    class LineEvents;

    bool scan(std::string_view line);

    std::unique_ptr<LineEvents> events_;
    bool scan_;
};

class JsonLinesReader final : public CatalogueReader {
public:
    explicit JsonLinesReader(CatalogueBuilder& into);
    ~JsonLinesReader() override;

    bool feed(std::string_view bytes) override;
    void finish() override;

private:
    void read_line(std::string_view line);

    CatalogueBuilder& into_;
    JsonLineReader line_reader_;
    std::string pending_;  // a line whose end has not arrived yet
    std::uint64_t line_ = 0;
};

}  // namespace quillon
