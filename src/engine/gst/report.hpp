#pragma once
// A reconciliation written out: the text report (the summary, the credit at
// risk per supplier, then each finding), one JSON document, or CSV with a
// row per finding.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/gst/reconciliation.hpp"

namespace quillon::gst {

// The files the two sides were read from, named in every report.
struct Sources {
    std::string_view books;
    std::string_view gstr2b;
};

[[nodiscard]] std::string text_report(const Reconciliation& r, const Sources& sources);

// {"books", "gstr2b", "settings", "summary", "findings", "findings_left_out"},
// money as numbers of rupees with two decimals. With `most_bytes`, findings
// are left out from the end until the text, escaped once more as a JSON
// string, takes at most that many bytes; the summary is always whole and
// findings_left_out counts what went.
[[nodiscard]] std::string json_report(const Reconciliation& r, const Sources& sources,
                                      std::size_t most_bytes = static_cast<std::size_t>(-1));

[[nodiscard]] std::string csv_report(const Reconciliation& r);

}  // namespace quillon::gst
