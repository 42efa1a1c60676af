// The JSON text layer as a whole: the writer, the reader held to nlohmann's
// parser, and the canonical writer held to the tree's compact text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_reference.hpp"
#include "text/json_canonical.hpp"
#include "text/json_tree.hpp"
#include "text/json_write.hpp"

namespace quillon::json_text {
namespace {

using nlohmann::json;
using testing_support::parse_json;
using testing_support::parse_with_library;

// A finite float keeps a point or an exponent in its text, so reading it back gives a float again
// and not an integer.
TEST(JsonWriter, FloatsTakeTheShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Large values stay plain at 1e15 and take an exponent at 1e16; small ones are still plain at
    // 1e-5 and take one at 1.5e-6. The literal 9007199254740993.0 is 2^53 + 1, which a double
    // cannot hold, so it is already ...992 before the writer sees it. JSON has no form for NaN or
    // the infinities, and they become null.
    const Case cases[] = {
        {85000000.0, "85000000.0"},
        {45000000.0, "45000000.0"},
        {3.4, "3.4"},
        {11.4, "11.4"},
        {100.0, "100.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e-5, "0.00001"},
        {1.5e-7, "1.5e-7"},
        {1.5e-6, "1.5e-6"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {123456789012345680000.0, "1.2345678901234568e+20"},
        {9007199254740993.0, "9007199254740992.0"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(json(c.value)), c.text) << "value " << c.text;
    }
}

// The limits of both 64-bit kinds must come out exactly. 9007199254740993 would end in 2 if the
// writer passed it through a double on the way.
TEST(JsonWriter, IntegersArePlainDecimal) {
    EXPECT_EQ(compact(json(0)), "0");
    EXPECT_EQ(compact(json(-3)), "-3");
    EXPECT_EQ(compact(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(compact(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(compact(json(9007199254740993ULL)), "9007199254740993");
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
    std::string all_controls;
    for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
    EXPECT_EQ(compact(json(all_controls)),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
              "\\u001d\\u001e\\u001f\"");
    struct Case {
        const char* input;
        const char* text;
    };
    // The slash, the DEL byte 0x7f and multi-byte characters pass through unchanged, although JSON
    // would also allow them to be escaped.
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a/b", R"("a/b")"},
        {"del\x7f", "\"del\x7f\""},
        {"\u20B9 850 & \U0001F6A8", "\"\u20B9 850 & \U0001F6A8\""},
        {"", R"("")"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact(json(c.input)), c.text) << "input " << c.input;
}

// Runs without an escape are found several bytes at a time: each byte that
// ends one, at every place in a longer string, among multi-byte characters.
// For strings, the library's writer escapes exactly what ours does.
TEST(JsonWriter, EscapesEveryBytePlacedAnywhereInALongString) {
    const std::vector<std::string> bytes = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "\xc3\xa9", "\xe2\x82\xb9"};
    // The two- and three-byte characters in the middle shift the byte offsets of what follows, so
    // an inserted byte meets different alignments and neighbours.
    const std::vector<std::string> characters = {"a", "b", "c", "\xc3\xa9", "d", "e", "f", "g", "h", "i",
                                                 "j", "\xe2\x82\xb9", "k", "l", "m", "n", "o", "p"};
    for (const std::string& inserted : bytes) {
        for (std::size_t at = 0; at <= characters.size(); ++at) {
            std::string text;
            // There are 18 characters and so 19 places. The loop runs one step past the last
            // character to let the insertion land at the very end, and the size check below keeps
            // that step from reading beyond the list.
            for (std::size_t i = 0; i <= characters.size(); ++i) {
                if (i == at) text += inserted;
                if (i < characters.size()) text += characters[i];
            }
            EXPECT_EQ(compact(json(text)), json(text).dump()) << testing::PrintToString(text);
        }
    }
}

TEST(JsonWriter, ObjectsSortKeysByByteAtEveryDepth) {
    json inner = json::object();
    // Members go in out of order, so the sorted text below cannot come from insertion order. "B"
    // (0x42) precedes "z" (0x7a), and the first byte of é is 0xc3.
    inner["z"] = 1;
    inner["B"] = true;
    inner["\xc3\xa9"] = nullptr;  // above every ASCII key
    json outer = json::object();
    outer["b"] = json::array({inner, json::array()});
    outer["a"] = json::object();
    EXPECT_EQ(compact(outer), R"({"a":{},"b":[{"B":true,"z":1,"é":null},[]]})");
}

// Unlike compact, which writes 2.0 as "2.0" and turns to exponents at 1e16, this form gives "2"
// and spells out 1e17 in full.
TEST(JsonWriter, PlainShortestHasNoExponentAndNoPointZero) {
    EXPECT_EQ(plain_shortest(0.245), "0.245");
    EXPECT_EQ(plain_shortest(2.0), "2");
    EXPECT_EQ(plain_shortest(1.5), "1.5");
    EXPECT_EQ(plain_shortest(0.0), "0");
    EXPECT_EQ(plain_shortest(0.000001), "0.000001");
    EXPECT_EQ(plain_shortest(1e17), "100000000000000000");
}

// Writes depth openers followed by depth closers, so nested(2, "[", "]") is "[[]]".
std::string nested(int depth, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text.append(open);
    for (int i = 0; i < depth; ++i) text.append(close);
    return text;
}

// 127 open containers are accepted and 128 refused. Objects count like arrays: one object around
// 126 arrays makes 127, and around 127 arrays it makes 128.
TEST(JsonReader, NestingLimitIsEnforcedWhileParsing) {
    EXPECT_TRUE(parse_json(nested(127, "[", "]")).has_value());
    EXPECT_FALSE(parse_json(nested(128, "[", "]")).has_value());
    EXPECT_TRUE(parse_json("{\"a\":" + nested(126, "[", "]") + "}").has_value());
    EXPECT_FALSE(parse_json("{\"a\":" + nested(127, "[", "]") + "}").has_value());
    // Far too deep to build recursively: refused, and the stack survives.
    EXPECT_FALSE(parse_json(nested(100000, "[", "]")).has_value());
    // With no closers the text is invalid at any limit, and it must still end in a plain refusal.
    EXPECT_FALSE(parse_json(std::string(100000, '[')).has_value());
}

// Containers are read in a loop, not by recursion: a caller that allows any
// depth gets it, whatever the stack, and one that sets a limit gets that.
TEST(JsonReader, ReadsToTheDepthItsCallerAllows) {
    // Follows the reader's events and keeps only two counts, so the test needs no tree, whose own
    // depth could be a trouble at two million levels. The handlers all return true, so a refusal
    // comes from the reader and not from here.
    struct Depths final : Events {
        std::size_t open = 0;
        std::size_t deepest = 0;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(std::int64_t) override { return true; }
        bool number_unsigned(std::uint64_t) override { return true; }
        bool number_float(double, const std::string&) override { return true; }
        bool string(std::string&) override { return true; }
        bool start_object(std::size_t) override { return opened(); }
        bool key(std::string&) override { return true; }
        bool end_object() override { return closed(); }
        bool start_array(std::size_t) override { return opened(); }
        bool end_array() override { return closed(); }
        bool opened() {
            // The count goes up before the comparison, so the container just opened is included:
            // "[]" gives a deepest of 1, and a lone number leaves it at 0.
            deepest = std::max(deepest, ++open);
            return true;
        }
        bool closed() {
            --open;
            return true;
        }
    };
    struct Case {
        std::string text;
        std::size_t max_depth;
        bool ok;
        std::size_t deepest;  // when read
    };
    std::string deep;
    // One turn opens an array and an object, so a million turns make 2000000 levels, and the
    // closers below undo them in reverse order.
    for (int i = 0; i < 1000000; ++i) deep += "[{\"a\":";
    deep += "1";
    for (int i = 0; i < 1000000; ++i) deep += "}]";
    // The limit is inclusive: 2000000 levels pass at 2000000 and fail at 1999999. A limit of 0
    // still admits a scalar but no container. Siblings do not add up, so "[[],[[]],{}]" has depth
    // 3. The last case has no limit to hit and fails because its arrays are never closed.
    const Case cases[] = {
        {deep, 2000000, true, 2000000},
        {deep, SIZE_MAX, true, 2000000},
        {deep, 1999999, false, 0},
        {"[[[]]]", 3, true, 3},
        {"[[[]]]", 2, false, 0},
        {"[[],[[]],{}]", 3, true, 3},
        {"[[],[[]],{}]", 2, false, 0},
        {"7", 0, true, 0},
        {"[]", 0, false, 0},
        {std::string(1000000, '['), SIZE_MAX, false, 0},
    };
    for (const Case& c : cases) {
        // The deep texts are megabytes long, so a failure message shows only the first 40 bytes
        // and the limit.
        const std::string named = c.text.substr(0, 40) + " within " + std::to_string(c.max_depth);
        Depths depths;
        EXPECT_EQ(read(c.text, depths, c.max_depth), c.ok) << named;
        // After a refusal the counts depend on how far the reader got, so they are not compared.
        if (!c.ok) continue;
        // Starts and ends must balance. The count is unsigned, so a surplus end would wrap to a
        // huge value and fail here too.
        EXPECT_EQ(depths.open, 0U) << named;
        EXPECT_EQ(depths.deepest, c.deepest) << named;
    }
}

TEST(JsonReader, AcceptsOneValueWithJsonWhiteSpaceOnly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // A scalar may stand alone at the top level. The no-break space \xc2\xa0 is white space in
    // Unicode but not in JSON, and an escaped high surrogate with no partner is refused.
    const Case cases[] = {
        {" \t{\"a\":1}\r\n", true}, {"{} {}", false}, {"{\"a\":1", false}, {"hello", false},
        {"", false},               {"\xc2\xa0{}", false}, {"[1,2]", true}, {"null", true},
        {"\"\\ud800\"", false},     {"1e2", true},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_json(c.text).has_value(), c.ok) << "text " << c.text;
}

// The second "id" replaces the 1 read first, and the members between the two are kept.
TEST(JsonReader, RepeatedMemberKeepsTheLaterValue) {
    const auto v = parse_json(R"({"id":1,"x":{"k":[1]},"id":2})");
    ASSERT_TRUE(v);
    EXPECT_EQ(compact(*v), R"({"id":2,"x":{"k":[1]}})");
}

TEST(JsonReader, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        const char* written;
    };
    // An exponent alone makes a number a float: 1e2 is written back as 100.0 and not 100. The
    // largest unsigned 64-bit value stays an integer and loses no digits.
    const Case cases[] = {{"7", "7"}, {"-3", "-3"}, {"1.50", "1.5"}, {"1e2", "100.0"}, {"18446744073709551615", "18446744073709551615"}};
    for (const Case& c : cases) {
        const auto v = parse_json(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(compact(*v), c.written) << "text " << c.text;
    }
}

// Same value, kinds included: 1, 1u and 1.0 all compare equal as values.
bool same_tree(const json& a, const json& b) {
    // Types are compared as well as text because a signed 1 and an unsigned 1 both write "1". The
    // text in turn catches values that differ within one type.
    if (a.type() != b.type() || compact(a) != compact(b)) return false;
    if (a.is_array()) {
        // Equal text was established above, so both arrays have the same length and b[i] exists.
        // The recursion is there to compare the types of nested values, which the text does not
        // show.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_tree(a[i], b[i])) return false;
        }
    }
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            // at throws on a missing key, but equal text means both objects have the same keys.
            if (!same_tree(it.value(), b.at(it.key()))) return false;
        }
    }
    return true;
}

// Also holds the tree-free canonical writer to the tree's compact text.
void expect_reads_as_the_library(const std::string& text) {
    // Both readers get the same text, and the library's verdict is the expected one, so a new case
    // needs no result written by hand.
    const auto ours = parse_json(text);
    const auto library = parse_with_library(text);
    // A failed ASSERT leaves only this helper, and the calling test carries on unless it checks
    // for failures itself.
    ASSERT_EQ(ours.has_value(), library.has_value()) << testing::PrintToString(text);
    // Both refused the text, which counts as agreement, and there is no value left to compare.
    if (!ours) return;
    EXPECT_TRUE(same_tree(*ours, *library)) << testing::PrintToString(text) << " -> " << compact(*ours);
    // The text is read a second time straight into the canonical writer. Its sorting and its
    // handling of repeated members must match the tree's without a tree to lean on.
    CanonicalText canonical;
    ASSERT_TRUE(read(text, canonical)) << testing::PrintToString(text);
    ASSERT_TRUE(canonical.complete()) << testing::PrintToString(text);
    std::string written;
    canonical.append_to(written);
    EXPECT_EQ(written, compact(*ours)) << testing::PrintToString(text);
}

// Valid and invalid texts stand side by side without a mark, since the library decides which is
// which. They also serve as the starting points for the random edits further down.
const std::vector<std::string> kReaderCases = {
    // Numbers at every edge of each kind.
    "0", "-0", "-0.0", "01", "-01", "00", "1.", ".5", "-", "+1", "1e", "1e+", "1E5", "1e-5", "-1e-400", "1e-400",
    "1e308", "1e309", "-1e309", "2.2250738585072011e-308", "4.9e-324", "0.1", "123456789012345678901234567890",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "1.0e2", "1e2.5", "0x10", "Infinity", "NaN", "-Infinity",
    std::string(400, '9'), "0." + std::string(400, '0') + "1",
    // Literals and white space.
    "true", "false", "null", "tru", "nul", "True", "nulll", " \t\r\n7 ", "\f7", "\v7", "[1 ,2 , 3]", "[,]", "[1,]",
    "{,}", "{\"a\"}", "{\"a\":}", "{\"a\" :1 , \"b\":2}", "{1:2}", "{\"a\":1,}", "[]", "{}", "[[]]", "[{}]", "",
    // Strings: escapes, surrogates, raw control and non-ASCII bytes.
    R"("")", R"("\"\\\/\b\f\n\r\t")", R"("\a")", R"("\u00e9")", R"("\u00E9")", R"("\u0000")", R"("\u12")",
    R"("\u12G4")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\ud83d\ud83d")",
    R"("\uDBFF\uDFFF")", "\"a\tb\"", "\"a\x01b\"", "\"a\x7f\"", "\"\xc3\xa9\"", "\"\xc3\"", "\"\xc0\x80\"",
    "\"\xe0\x80\x80\"", "\"\xe0\xa0\x80\"", "\"\xed\xa0\x80\"", "\"\xed\x9f\xbf\"", "\"\xf0\x90\x80\x80\"",
    "\"\xf0\x80\x80\x80\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xff\"",
    "\"\xe2\x82\"", "\"abc", "\"\\", "\xc3\xa9",
    // The requests the MCP server reads.
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tender_search","arguments":{"query":"solar","min_value_inr":1000000}}})",
    R"({"id":"a","id":2,"method":"x","params":{"arguments":{"invoice_count":1e3,"x":[true,false,null,-0.5]}}})",
    // Members out of order, repeated at several depths, names that sort by byte.
    R"({"b":{"d":1,"c":[{"z":0,"y":1,"z":2}]},"a":[],"b":{"c":{},"c":"é"},"":null})",
    "{\"\xc3\xa9\":1,\"e\":2,\"E\":3,\"\\u0000\":4,\"\x7f\":5,\"ee\":6}",
    R"([[[[{"b":1,"a":[{"d":1,"c":2}]}]]],{},[]])",
};

TEST(JsonReader, ReadsEveryCaseAsTheLibraryDoes) {
    for (const std::string& text : kReaderCases) expect_reads_as_the_library(text);
}

// Strings are scanned several bytes at a time: each byte that ends a plain
// run, at every place in a string longer than one such step.
TEST(JsonReader, ReadsEveryBytePlacedAnywhereInALongStringAsTheLibraryDoes) {
    // Some of these break the string on purpose: a lone \xc3 or \xff is not UTF-8, and a bare
    // quote ends the string early. A single backslash before an "a" is a bad escape, and at the
    // last place it escapes the closing quote and leaves the string open.
    const std::vector<std::string> bytes = {"\"", "\\", "\\n", "\x01", "\x1f", "\x7f", " ", "~",
                                            "\xc3\xa9", "\xc3", "\xff", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    for (const std::string& inserted : bytes) {
        // Twenty letters have 21 places, counting the one after the last letter.
        for (std::size_t at = 0; at <= 20; ++at) {
            std::string text = std::string(20, 'a');
            text.insert(at, inserted);
            expect_reads_as_the_library("\"" + text + "\"");
            // The same text as key and as value covers both places where a string can stand.
            expect_reads_as_the_library("{\"" + text + "\":\"" + text + "\"}");
        }
    }
}

// Random edits of the cases above, from a fixed seed so a failure repeats:
// bytes replaced by ones that matter to a JSON reader, inserted or removed.
TEST(JsonReader, ReadsEditedCasesAsTheLibraryDoes) {
    const std::string alphabet = "{}[]\":,-+.eE0123456789 \t\n\\/\"ubfnrtx\x01\x7f\xc3\xa9\xed\xf0\x90\xbf";
    std::mt19937 random(20261120);
    // Gives an index from 0 to n - 1. n must not be 0, because n - 1 would then wrap to the
    // largest size. The standard leaves the distribution's algorithm open, so one seed can give
    // other edits with another standard library.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 20000; ++round) {
        std::string text = kReaderCases[pick(kReaderCases.size())];
        for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
            // One position past the last byte is allowed, so that an insertion can append.
            // Replacing and removing have no byte there and skip the edit, and an empty text can
            // only grow.
            const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
            const char c = alphabet[pick(alphabet.size())];
            switch (pick(3)) {
                case 0:
                    if (at < text.size()) text[at] = c;
                    break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default:
                    if (at < text.size()) text.erase(at, 1);
            }
        }
        expect_reads_as_the_library(text);
        // Stops at the first text that differs, as the helper's failure alone would not end the
        // loop and later rounds could bury it in output.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace quillon::json_text
