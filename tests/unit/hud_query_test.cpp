// The query strings of the HUD's GET routes, read as parse_list_query reads
// them: every outcome written as one line, so that a table shows the rules.
#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ui/hud_query.hpp"
#include "ui/percent_decode.hpp"

namespace quillon::hud {
namespace {

constexpr std::array<std::string_view, 4> kTenderNames = {"q", "min", "limit", "offset"};

// "unknown" (answered 404), "refused: <message>" (400), or the query's fields.
std::string outcome(std::string_view query) {
    const ParsedQuery parsed = parse_list_query(query, kTenderNames);
    if (!parsed) return "unknown";
    if (!*parsed) return "refused: " + parsed->error().message;
    const ListQuery& list = **parsed;
    std::ostringstream out;
    out << "q=" << list.q << " min=" << list.min << " (" << list.min_text << ") limit=" << list.limit
        << " offset=" << list.offset;
    return out.str();
}

std::string fields(std::string_view q, std::string_view min, std::string_view min_text, std::string_view limit,
                   std::string_view offset) {
    std::string out = "q=";
    out.append(q).append(" min=").append(min).append(" (").append(min_text).append(") limit=").append(limit);
    return out.append(" offset=").append(offset);
}

const std::string kDefaults = fields("", "0", "", "100", "0");
const std::string kLimitRefused = "refused: parameter 'limit' must be a whole number from 1 to 1000";
const std::string kOffsetRefused = "refused: parameter 'offset' must be a whole number of at least 0";
const std::string kMinRefused = "refused: parameter 'min' must be a finite number";

struct QueryCase {
    std::string query;
    std::string expected;
};

void expect_outcomes(const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) EXPECT_EQ(outcome(c.query), c.expected) << "?" << c.query;
}

// What a script leaves when it joins parameters loosely: the empty text
// between two separators is no parameter, while "=" names the empty name.
TEST(HudQuery, EmptyPairsNameNothing) {
    expect_outcomes({
        {"", kDefaults},
        {"&", kDefaults},
        {"&&&", kDefaults},
        {"q=delhi&", fields("delhi", "0", "", "100", "0")},
        {"&q=delhi", fields("delhi", "0", "", "100", "0")},
        {"q=delhi&&limit=1", fields("delhi", "0", "", "1", "0")},
        {"q=delhi&&q=pune", "refused: parameter 'q' is given more than once"},
        {"=", "unknown"},
        {"&=x&", "unknown"},
        {"q=delhi&sort=1&", "unknown"},
    });
}

// A minimum too near 0 for a double is 0, as any other text is rounded to
// the nearest double; one too large for a double is refused. Which of the
// two a text is depends on where its first significant digit stands.
TEST(HudQuery, AMinimumTooNearZeroIsZeroAndOneTooLargeIsRefused) {
    // Where the exponent's sign says the opposite of the value's size.
    const std::string tiny_by_its_digits = "0." + std::string(330, '0') + "1e5";
    const std::string huge_by_its_digits = "1" + std::string(320, '0') + "e-5";
    expect_outcomes({
        {"min=1e-400", fields("", "0", "1e-400", "100", "0")},
        {"min=-1e-400", fields("", "-0", "-1e-400", "100", "0")},
        {"min=1e-310", fields("", "1e-310", "1e-310", "100", "0")},
        {"min=0.1e-323", fields("", "0", "0.1e-323", "100", "0")},
        {"min=12345678901234567890e-344", fields("", "0", "12345678901234567890e-344", "100", "0")},
        {"min=1E-99999999999999999999999", fields("", "0", "1E-99999999999999999999999", "100", "0")},
        {"min=0.001e309", fields("", "1e+306", "0.001e309", "100", "0")},
        {"min=" + tiny_by_its_digits, fields("", "0", tiny_by_its_digits, "100", "0")},
        {"min=1e400", kMinRefused},
        {"min=-1e400", kMinRefused},
        {"min=1000000e303", kMinRefused},
        {"min=0.000000000000000000001e330", kMinRefused},
        {"min=" + huge_by_its_digits, kMinRefused},
        {"min=1e%2B400", kMinRefused},
        {"min=1e99999999999999999999999", kMinRefused},
        {"min=inf", kMinRefused},
        {"min=nan", kMinRefused},
        {"min=1e-400x", kMinRefused},
    });
}

// Any offset of digits alone can be read: one past 64 bits is past every
// list, as one just below is. A limit is read only as a whole number in its
// range, as the HUD refuses what it cannot take as it is written.
TEST(HudQuery, AnyOffsetOfDigitsIsReadAndALimitOnlyInItsRange) {
    expect_outcomes({
        {"offset=18446744073709551615", fields("", "0", "", "100", "18446744073709551615")},
        {"offset=18446744073709551616", fields("", "0", "", "100", "18446744073709551615")},
        {"offset=99999999999999999999999999999999", fields("", "0", "", "100", "18446744073709551615")},
        {"offset=0007", fields("", "0", "", "100", "7")},
        {"offset=", kOffsetRefused},
        {"offset=-1", kOffsetRefused},
        {"offset=%2B1", kOffsetRefused},
        {"offset=1e3", kOffsetRefused},
        {"offset=1000.0", kOffsetRefused},
        {"limit=1000", fields("", "0", "", "1000", "0")},
        {"limit=1", fields("", "0", "", "1", "0")},
        {"limit=0", kLimitRefused},
        {"limit=1001", kLimitRefused},
        {"limit=18446744073709551616", kLimitRefused},
        {"limit=5.0", kLimitRefused},
        {"limit=1e3", kLimitRefused},
    });
}

// The path keeps "+" and the query reads it as a space; escapes decode the
// same in both, and a "%" without two hex digits after it stays.
TEST(PercentDecode, PlusIsASpaceOnlyWhereAskedAndBrokenEscapesStay) {
    struct Case {
        std::string_view text;
        std::string_view kept;   // Plus::kept
        std::string_view space;  // Plus::space
    };
    const Case cases[] = {
        {"", "", ""},
        {"a+b", "a+b", "a b"},
        {"%2B", "+", "+"},
        {"%2b%41%7a", "+Az", "+Az"},
        {"%20+%20", " + ", "   "},
        {"%", "%", "%"},
        {"%4", "%4", "%4"},
        {"%41", "A", "A"},
        {"x%4", "x%4", "x%4"},
        {"%G1%1G", "%G1%1G", "%G1%1G"},
        {"%%41", "%A", "%A"},
        {"%FF%00", std::string_view("\xFF\0", 2), std::string_view("\xFF\0", 2)},
        {"TND-2024-%E0%A4%85", "TND-2024-\xE0\xA4\x85", "TND-2024-\xE0\xA4\x85"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_decode(c.text, Plus::kept), c.kept) << c.text;
        EXPECT_EQ(percent_decode(c.text, Plus::space), c.space) << c.text;
    }
}

}  // namespace
}  // namespace quillon::hud
