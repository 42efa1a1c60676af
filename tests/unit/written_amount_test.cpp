#include "text/written_amount.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quillon {
namespace {

using Kind = WrittenAmount::Kind;

struct AmountCase {
    std::string text;
    double value;
};

// Each value is the decimal text's own, rounded once: where a multiplier
// applied to the double would be off by a unit in the last place ("1.15
// Lakh" as 1.15 * 1e5 is 114999.99999999999), the reader must still be
// exact.
TEST(WrittenAmount, ReadsTheFormsPeopleWriteToTheirExactValue) {
    const std::vector<AmountCase> cases = {
        // Indian grouping, as the portals write it
        {"1,00,00,000", 10000000},
        {"1,00,000", 100000},
        {"10,00,000", 1000000},
        {"12,34,567.50", 1234567.5},
        {"1,23,45,678", 12345678},
        {"3,15,09,624", 31509624},
        // Western grouping, as the same portals write awarded amounts
        {"10,000,000", 10000000},
        {"1,234.5", 1234.5},
        {"7,124,794.09", 7124794.09},
        {"142,223", 142223},
        {"1,000", 1000},
        // ungrouped, and the exponent form the catalogues write
        {"85000000", 85000000},
        {"85000000.0", 85000000},
        {"115.1", 115.1},
        {"0", 0},
        {"0.0", 0},
        {"8.5e7", 85000000},
        {"8.5E+07", 85000000},
        {"1.5e-1", 0.15},
        // prefixes, with and without a space
        {"\xe2\x82\xb9" "1,00,000", 100000},
        {"\xe2\x82\xb9 5000", 5000},
        {"Rs 5000", 5000},
        {"Rs.5000", 5000},
        {"Rs. 5,000", 5000},
        {"rs.5", 5},
        {"RS 5", 5},
        {"INR 10,000", 10000},
        {"inr10000", 10000},
        // multipliers, with and without a space
        {"2.5 Cr", 25000000},
        {"2.5Cr", 25000000},
        {"10L", 1000000},
        {"10 l", 1000000},
        {"Rs. 1.2 Crore", 12000000},
        {"1.15 Lakh", 115000},
        {"1.15 LAKHS", 115000},
        {"3 Lac", 300000},
        {"3 lacs", 300000},
        {"4 crores", 40000000},
        {"0.07 Cr", 700000},
        {"9.87 Cr", 98700000},
        {"\xe2\x82\xb9" "2.5Cr", 25000000},
        {"1,50,000 Lakh", 15000000000},
        // the mark that closes a written sum
        {"Rs. 5,00,000/-", 500000},
        {"5,000 /-", 5000},
        {"2 Lakh/-", 200000},
        // white space around
        {"  \t1,000\r\n", 1000},
        {" Rs 2 Cr ", 20000000},
    };
    for (const AmountCase& c : cases) {
        const WrittenAmount amount = read_written_amount(c.text);
        EXPECT_EQ(amount.kind, Kind::amount) << c.text;
        EXPECT_EQ(amount.value, c.value) << c.text;
    }
}

TEST(WrittenAmount, TextsThatSayNoAmountIsGivenAreUnknown) {
    for (const std::string_view text :
         {"", "   ", "\t\r\n", "NA", "na", " N/A ", "n/a", "-", " - ", "Not Applicable", "NOT APPLICABLE"}) {
        const WrittenAmount amount = read_written_amount(text);
        EXPECT_EQ(amount.kind, Kind::unknown) << '"' << text << '"';
        EXPECT_EQ(amount.value, 0.0) << '"' << text << '"';
    }
}

TEST(WrittenAmount, AnythingElseIsNoAmount) {
    const std::vector<std::string> texts = {
        // signs
        "-5", "+5", "Rs. -5", "-1,000",
        // grouping of other sizes, or of both ways at once
        "1,0,000", "1,00,0000", "1234,567", "12,345,67", "100,00,000", "1,000,00,000", "1,00,000,000",
        "1,000,0000", ",000", "1,", "1,,000", "1, 000", "1 000",
        // points and exponents out of place
        "1.2.3", "1,000.", ".5", "5.", "5..0", "1,000e3", "8.5e", "8.5e+", "e5", "1.5,000",
        // words, and multipliers out of place
        "about ten lakh", "ten", "Lakh", "Cr", "5 Lakh Crore", "5 thousand", "5 K", "5 Lakhs.", "5 Lakhlakh",
        "Rs.", "Rs", "\xe2\x82\xb9", "INR", "Rs 5 INR", "5 Rs", "Rs Rs 5", "N.A.", "NA NA", "Not", "nil",
        // the closing mark out of place
        "5/-/-", "5 /", "/-", "5-", "5/- Lakh",
        // what from_chars alone would take
        "inf", "nan", "0x10", "1e400", "Rs \xe2\x82\xb9 5",
    };
    for (const std::string& text : texts) {
        const WrittenAmount amount = read_written_amount(text);
        EXPECT_EQ(amount.kind, Kind::not_amount) << '"' << text << '"';
        EXPECT_EQ(amount.value, 0.0) << '"' << text << '"';
    }
}

// A long number is read whole, up to 500 characters, and more is refused
// rather than cut; a value past a double's range is no amount either.
TEST(WrittenAmount, LongNumbersAreReadWholeOrRefused) {
    std::string western = "1";
    for (int i = 0; i < 100; ++i) western += ",000";
    EXPECT_EQ(read_written_amount(western).value, 1e300);

    const std::string longest = std::string(499, '0') + "7";
    EXPECT_EQ(read_written_amount(longest).value, 7);
    EXPECT_EQ(read_written_amount("Rs " + longest + " Cr").value, 70000000);
    EXPECT_EQ(read_written_amount(longest + "0").kind, Kind::not_amount);
    EXPECT_EQ(read_written_amount("0." + std::string(498, '3')).value, 1.0 / 3);
    EXPECT_EQ(read_written_amount(std::string(100000, '9')).kind, Kind::not_amount);

    EXPECT_EQ(read_written_amount(std::string(309, '9')).kind, Kind::not_amount);
    EXPECT_EQ(read_written_amount(std::string(308, '9')).kind, Kind::amount);
    EXPECT_EQ(read_written_amount("1e301 Cr").kind, Kind::amount);
    EXPECT_EQ(read_written_amount("1e302 Cr").kind, Kind::not_amount);
    EXPECT_EQ(read_written_amount("1e99999999999999999999").kind, Kind::not_amount);
}

}  // namespace
}  // namespace quillon
