#pragma once
// The purchase register as accounting software exports it: CSV (RFC 4180,
// the catalogue's row grammar), a header row, then one row per invoice or
// per line of one; the rows of one document follow each other and are
// added up (a document's number met again further down is a second
// document, a duplicate). Header labels are compared with letters and
// digits alone, in any case ("GSTIN of Supplier" is "gstinofsupplier").
//
// Columns: the supplier's GSTIN, the document's number and date, its
// taxable value, IGST, CGST and SGST are required; cess, the document type
// (invoice, credit note, debit note, bill of entry: an empty cell is an
// invoice), the place of supply, reverse charge (Y/N, Yes/No) and the
// supplier's name may be there. Dates as DD-MM-YYYY, DD/MM/YYYY,
// DD-Mon-YYYY or YYYY-MM-DD; money as read_paise reads it, an empty cell
// 0, and a credit note's written negative or not. A GSTIN must pass
// gstin_fault (a bill of entry may have none).
//
// Faults are "FILE:LINE: what is wrong", the line where the row starts,
// at most kShownFaults of them and then a count of the rest; a file with
// any gives no document at all.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/gst/documents.hpp"

namespace quillon::gst {

inline constexpr std::size_t kShownFaults = 20;

// --field NAME=LABEL: the column LABEL read as the field NAME, which is
// one of register_field_names().
struct RegisterLabel {
    std::string name;
    std::string label;
};

[[nodiscard]] const std::vector<std::string_view>& register_field_names();

[[nodiscard]] std::expected<std::vector<Document>, std::vector<Error>> read_purchase_register(
    std::string_view bytes, std::string_view file, const std::vector<RegisterLabel>& labels = {});

}  // namespace quillon::gst
