#pragma once
// The JSON Lines catalogue reader: one JSON object per line, read whole and
// strictly by the system's own JSON reader (json_text::read), so every line is
// checked in full, members that are skipped included.
//
// An object with "tender_id" is a tender, with "property_id" a bank auction;
// both or neither is a fault. Every field of the kind is required: texts as
// JSON strings, money as JSON numbers, each passing the checks of fields.hpp.
// A member name given twice in any object of the line is a fault; unknown
// members are ignored. Blank lines are skipped; a CR before the LF and a
// UTF-8 byte-order mark at the start of the file are accepted. One fault at
// most per line, and reading goes on at the next. A line nested deeper than
// json_text::kMaxDepth says so rather than that it is not JSON.
//
// The usual line (one flat object of strings without escapes and of
// numbers) is read by a scan made for it; any other goes to the full reader,
// so the two give the same record and the same fault for every line.
#include <memory>

#include "engine/catalogue/record_reader.hpp"

namespace quillon {

// A reader of one JSON Lines catalogue file from its start. `scan` false
// sends every line to the full reader: for tests that hold the scan to it.
[[nodiscard]] std::unique_ptr<RecordReader> make_json_lines_reader(bool scan = true);

}  // namespace quillon
