#pragma once
// The purchase register against the GSTR-2B statement, document by
// document. Each document is matched once at most, in this order:
//  1. exact: the same supplier GSTIN, type, normalised number and financial
//     year, and the taxable value and every tax head within the tolerance;
//  2. the same GSTIN, type and financial year, the dates within the window,
//     and either the same normalised number with some amount beyond the
//     tolerance (a mismatch, with each head's difference), or every amount
//     within it and numbers that similar_numbers takes (suggested, with its
//     reason);
//  3. steps 1 and 2 again with the PAN inside the GSTIN in its place, for
//     the supplier's registration in another state (other GSTIN);
// and what is left is missing in the 2B (credit at risk) or missing in the
// register (credit not yet booked). Before matching, a statement's
// amendment takes the original it names out of the statement, and a
// document whose GSTIN, type and normalised number come again on the same
// side is a duplicate: its first is matched, the others are only reported.
// Also reported: statement documents whose credit is not available
// (itcavl N), reverse-charge documents, and statement GSTINs that fail
// their checks. The amounts are whole paise throughout.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/gst/documents.hpp"
#include "engine/gst/gstr2b.hpp"

namespace quillon::gst {

struct Settings {
    std::int64_t tolerance = 100;  // paise, inclusive
    int date_window = 10;          // days, inclusive
};

enum class Category : std::uint8_t {
    matched, mismatch, suggested, other_gstin, missing_in_2b, missing_in_books, duplicate_in_books,
    duplicate_in_2b, amendment, itc_unavailable, reverse_charge, invalid_gstin
};
inline constexpr std::size_t kCategories = 12;
[[nodiscard]] std::string_view category_name(Category category);

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Finding {
    Category category = Category::matched;
    std::size_t books = kNone;      // the register's document, by position
    std::size_t statement = kNone;  // the statement's document, by position
    std::string match;              // other_gstin: "exact", "mismatch" or "suggested"
    std::vector<std::string> reasons;
    Amounts difference{};  // books less statement, where both are there
};

struct CategoryTotal {
    std::size_t count = 0;
    std::int64_t tax = 0;  // paise: the statement's where it has the document, else the register's
};

// Credit at risk at one supplier: its documents missing in the 2B, and the
// tax by which mismatched ones fall short of the register's.
struct SupplierRisk {
    std::string gstin;
    std::string name;
    std::size_t documents = 0;
    std::int64_t tax = 0;
};

struct Reconciliation {
    Settings settings;
    std::vector<Document> books;
    Statement statement;
    // In category order, then in the register's order (the statement's for
    // what the register lacks). Exact matches are counted, not listed.
    std::vector<Finding> findings;
    std::array<CategoryTotal, kCategories> totals{};
    std::vector<SupplierRisk> at_risk;  // largest first
    std::int64_t at_risk_total = 0;
};

[[nodiscard]] Reconciliation reconcile(std::vector<Document> books, Statement statement, const Settings& settings);

}  // namespace quillon::gst
