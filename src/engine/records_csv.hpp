#pragma once
// Tenders as CSV rows, in the field order of the direct JSON form; a row the
// CSV catalogue reader reads back as the same tender. Each row ends in LF; a
// field is quoted (quotes doubled) when it holds a comma, quote, CR or LF.
// Money is written as the JSON writer writes it (85000000.0, 1e+16).
#include <string>

#include "engine/core/records.hpp"

namespace quillon {

void append_csv_header(std::string& out, const Tender*);
void append_csv_row(std::string& out, const Tender& tender);

}  // namespace quillon
