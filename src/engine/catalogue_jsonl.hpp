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

#include "catalogue_file.hpp"

namespace quillon {

class JsonLinesReader final : public CatalogueReader {
public:
    explicit JsonLinesReader(CatalogueBuilder& into);
    ~JsonLinesReader() override;

    bool feed(std::string_view bytes) override;
    void finish() override;

private:
    class LineEvents;

    void read_line(std::string_view line);

    CatalogueBuilder& into_;
    std::unique_ptr<LineEvents> events_;
    std::string pending_;  // a line whose end has not arrived yet
    std::uint64_t line_ = 0;
};

}  // namespace quillon
