#pragma once
// Amounts of rupees as people and portals write them, for the catalogue
// readers of outside data: "1,00,00,000", "Rs. 1.2 Crore", "₹2.5Cr",
// "7,124,794.09", "85000000.0", "8.5e7".
#include <string_view>

namespace quillon {

// What a written amount of rupees reads as: an amount with its value, a
// text that says the amount is not given, or a text that is no amount.
struct WrittenAmount {
    enum class Kind { amount, unknown, not_amount } kind = Kind::not_amount;
    double value = 0.0;  // rupees; 0 unless kind is amount
};

// Reads a whole text as an amount of rupees. White space around it is
// passed over; words are read in any case. An amount is
//   [prefix] number [multiplier] ["/-"]
// - prefix: "₹", "Rs", "Rs." or "INR", white space after it or not;
// - number: digits, an optional "." and at least one digit after it; the
//   digits before the point either ungrouped, or grouped by commas the
//   Western way (1-3 digits, then groups of 3: "10,000,000") or the Indian
//   way (1-2 digits, groups of 2, a last group of 3: "1,00,00,000"); an
//   ungrouped number may end in an exponent ("8.5e7");
// - multiplier: "Lakh", "Lakhs", "Lac", "Lacs", "L" (100,000) or "Crore",
//   "Crores", "Cr" (10,000,000), white space before it or not;
// - "/-", the mark that closes a written sum ("Rs. 5,000/-").
// "NA", "N/A", "-", "Not Applicable" and an empty or blank text are
// unknown. Anything else is not an amount: a sign, groups of other sizes,
// a second point, words, a value too large for a double, a number written
// in more than 500 characters.
// The value is the decimal text's, multiplier included, rounded once to the
// nearest double: "1.15 Lakh" is exactly 115000. Allocates nothing.
[[nodiscard]] WrittenAmount read_written_amount(std::string_view text);

}  // namespace quillon
