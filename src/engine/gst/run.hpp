#pragma once
// A whole reconciliation from two files, for the command line and the MCP
// tool alike: read both, reconcile, write the report.
#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "engine/gst/purchase_register.hpp"
#include "engine/gst/reconciliation.hpp"

namespace quillon::gst {

enum class ReportFormat { text, json, csv };

struct ReconcileFiles {
    std::string books;   // the purchase register, CSV
    std::string gstr2b;  // the statement, JSON
    Settings settings;
    std::vector<RegisterLabel> labels;
    ReportFormat format = ReportFormat::text;
    std::size_t most_bytes = static_cast<std::size_t>(-1);  // json only; see json_report
};

// The report, or every fault found in the inputs ("PATH: reason" for a file
// that cannot be read). Both files are read, so that the faults of both are
// told at once.
[[nodiscard]] std::expected<std::string, std::vector<Error>> reconcile_files(const ReconcileFiles& request);

}  // namespace quillon::gst
