#pragma once
// What both sides of a GST reconciliation are read into: documents (an
// invoice, a note, a bill of entry) with their supplier, number, date and
// tax, every amount in whole paise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::gst {

enum class DocumentType : std::uint8_t { invoice, credit_note, debit_note, bill_of_entry };

[[nodiscard]] std::string_view type_name(DocumentType type);

// The taxable value, then the tax heads, in this order everywhere.
enum Head : std::uint8_t { taxable, igst, cgst, sgst, cess };
inline constexpr std::size_t kHeads = 5;
[[nodiscard]] std::string_view head_name(std::size_t head);
using Amounts = std::array<std::int64_t, kHeads>;  // paise

// A day as a count from 1970-01-01, India's calendar day.
using Day = std::int32_t;

struct Document {
    std::string gstin;   // the supplier's, upper case; empty for a bill of entry from abroad
    std::string name;    // the supplier's trade name, where the side gives it
    DocumentType type = DocumentType::invoice;
    std::string number;      // as written
    std::string normalised;  // normalise_number(number)
    Day day = 0;
    Amounts amounts{};
    bool reverse_charge = false;
    std::string place;  // place of supply, as written
    // The statement's own: "Y", "N" or "T" (credit available, not
    // available, available only in part), and the reason code.
    std::string itc_available;
    std::string itc_reason;
    std::string_view section;      // the statement's section (b2b, cdnra, ...) or "register": a name of the program's own
    std::string original_number;   // the document an amendment replaces
    std::string where;             // FILE:LINE of a register row, the JSON path of a statement's document
};

// The tax alone: every head but the taxable value.
[[nodiscard]] std::int64_t tax_of(const Amounts& amounts);

// The financial year (April to March) a day falls in, by the year it starts.
[[nodiscard]] int financial_year(Day day);

// A day as DD-MM-YYYY, the portal's form.
[[nodiscard]] std::string day_text(Day day);

// The day a written date names: read_written_date's forms, taken as India's
// calendar day. Nullopt when it is none.
[[nodiscard]] std::optional<Day> read_day(std::string_view text);

// Paise as rupees with two decimals: "-1234.50".
[[nodiscard]] std::string rupees_text(std::int64_t paise);

// An amount of rupees as written in a register or a JSON number: an optional
// "-", an optional "₹", "Rs", "Rs." or "INR", digits ungrouped or grouped the
// Indian or Western way (read_written_amount's rules), an optional "/-", and
// a fraction of any length, rounded to the paisa half away from zero. The
// digits are added up as integers: a double cannot hold every sum of paise
// that a register of crores adds up, and its rounding would differ from
// the books'. No multiplier words and no exponent. Nullopt when it is none
// or passes 10^15 rupees.
[[nodiscard]] std::optional<std::int64_t> read_paise(std::string_view text);

// A document number for matching: upper case; a financial year standing as
// its own part ("2023-24", "2023-2024", "23-24", "2324": two years in a row)
// dropped unless it is all there is; the parts between spaces and / - \ . _
// joined; the leading zeros of each run of digits dropped ("007" to "7", "000"
// to "0"). "INV/2023-24/0042" and "inv-42" are both "INV42".
[[nodiscard]] std::string normalise_number(std::string_view number);

// Why two different normalised numbers may still be the same document, or
// nullopt: the same digits with other letters around them ("INV42" and
// "GST42"), or, for numbers of four characters at least, one character
// added, dropped or changed, or two next to each other swapped.
[[nodiscard]] std::optional<std::string_view> similar_numbers(std::string_view a, std::string_view b);

}  // namespace quillon::gst
