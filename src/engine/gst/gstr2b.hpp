#pragma once
// The GST portal's GSTR-2B statement, read from its JSON download:
// {"data": {"gstin", "rtnprd", "gendt", "docdata": {...}}}, where docdata's
// sections b2b and b2ba (suppliers' invoices, "inv"), cdnr and cdnra
// (credit and debit notes, "nt"), isd and isda (an input service
// distributor's documents, "doclist"), impg (bills of entry) and impgsez
// (bills of entry by SEZ suppliers, "boe") each become documents. A
// document's taxable value and tax are its items' sums, and its own members
// where it has them (ISD documents and bills of entry have no items).
//
// Sections and members may be absent, and members the reader does not use
// are passed over whatever they hold. A member it uses that holds the wrong
// type, a date that is no DD-MM-YYYY day, an amount that is no number of
// rupees, a document without its number or date and a supplier without its
// GSTIN are faults, told as "FILE: JSON.PATH: what is wrong"
// (data.docdata.b2b[3].inv[0].dt); reading stops at the first. A supplier's
// GSTIN that fails its checks is no fault: the statement is the portal's,
// and its documents are matched by the number as given; it is reported.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/gst/documents.hpp"

namespace quillon::gst {

// A supplier GSTIN in the statement that fails gstin_fault.
struct StatementGstinFault {
    std::string gstin;
    std::string where;   // the supplier's JSON path
    std::string reason;  // gstin_fault's
};

struct Statement {
    std::string gstin;   // the recipient's, data.gstin
    std::string period;  // data.rtnprd, MMYYYY
    std::string generated;
    std::vector<Document> documents;  // in the file's order
    std::vector<StatementGstinFault> gstin_faults;
};

// Reads a whole statement; `file` names it in faults.
[[nodiscard]] std::expected<Statement, Error> read_gstr2b(std::string_view text, std::string_view file);

}  // namespace quillon::gst
