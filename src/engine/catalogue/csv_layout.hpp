#pragma once
// What a CSV catalogue's header row says: the layout its rows are in, and
// where in a row each field of its records is found, resolved once so that
// a row is read by column indexes alone.
//
// Four layouts, tried in this order:
// - our own: a label "tender_id" (tenders) or "property_id" (bank
//   auctions), labels matched in any case and without the spaces around
//   them; every field's column is there but "portal" and "verified_hash"
//   (empty when missing), and values are read as the program writes them;
// - flattened OCDS: a label "ocid" or "tender/id", the columns named by the
//   release's JSON paths;
// - a portal's export: a label "Tender ID", "Tender Reference Number",
//   "tender_externalreference", "Bid No" or "Bid Number";
// - the user's own: --field tender_id=LABEL, and nothing above.
// Outside our own layout labels are matched loosely (in any case, without
// spaces, underscores or the rupee sign: "Tender Value in ₹" is "tender
// value in" and "TenderValueIn"), a field takes the first of its columns
// that has a value in the row, and values are read as people write them.
// The user's labels (--field NAME=LABEL, matched loosely too) name a
// tender's field's column in any layout, in place of the one found; a bank
// auction's file takes none, as its fields have names of their own.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/record_reader.hpp"

namespace quillon {

// A column a field may be read from.
struct CsvColumn {
    std::size_t at = 0;
    // A portal's chain of offices, "Ministry||Department||Office", which
    // reads as "Ministry / Department / Office".
    bool levels = false;
};

// Where a row gives one field of its record.
struct CsvSource {
    enum class Rule : std::uint8_t {
        absent,       // not in the file: empty text, an unknown amount, no closing date
        own,          // our own layout's column (columns[0]): the text as written, money a plain decimal number
        written,      // outside data: the first of `columns` with a value, read as people write it
        row_digest,   // the SHA-256 of the row's own bytes, in hex
        ocid_prefix,  // the publisher's prefix of the ocid in columns[0] ("ocds-f5kvwu")
        fixed,        // `fixed`, in every row
    };
    Rule rule = Rule::absent;
    std::vector<CsvColumn> columns;
    std::optional<std::size_t> currency;  // the amount's currency: another than INR leaves it unknown
    std::optional<std::size_t> appended;  // joined on after ", " when it has a value (a pincode)
    std::string_view fixed;
};

struct CsvLayout {
    bool tenders = true;
    std::size_t width = 0;         // the header's fields
    std::size_t filled_width = 0;  // the same without the empty labels at its end
    std::vector<std::string> labels;  // as written, for the faults that name a column
    std::vector<CsvSource> sources;   // one for each field of the kind, in field order
    bool own = false;  // our own layout
};

// The layout that a header's labels (valid UTF-8) and the user's field
// labels give, or the fault of the header.
[[nodiscard]] std::expected<CsvLayout, std::string> csv_layout(const std::vector<std::string_view>& labels,
                                                               const ReaderOptions& options);

}  // namespace quillon
