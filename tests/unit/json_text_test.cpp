#include "json_text.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quillon::json_text {
namespace {

using nlohmann::json;

TEST(JsonWriter, FloatsTakeTheShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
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

TEST(JsonWriter, ObjectsSortKeysByByteAtEveryDepth) {
    json inner = json::object();
    inner["z"] = 1;
    inner["B"] = true;
    inner["\xc3\xa9"] = nullptr;  // above every ASCII key
    json outer = json::object();
    outer["b"] = json::array({inner, json::array()});
    outer["a"] = json::object();
    EXPECT_EQ(compact(outer), R"({"a":{},"b":[{"B":true,"z":1,"é":null},[]]})");
}

TEST(JsonWriter, PlainShortestHasNoExponentAndNoPointZero) {
    EXPECT_EQ(plain_shortest(0.245), "0.245");
    EXPECT_EQ(plain_shortest(2.0), "2");
    EXPECT_EQ(plain_shortest(1.5), "1.5");
    EXPECT_EQ(plain_shortest(0.0), "0");
    EXPECT_EQ(plain_shortest(0.000001), "0.000001");
    EXPECT_EQ(plain_shortest(1e17), "100000000000000000");
}

std::string nested(int depth, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text.append(open);
    for (int i = 0; i < depth; ++i) text.append(close);
    return text;
}

TEST(JsonReader, NestingLimitIsEnforcedWhileParsing) {
    EXPECT_TRUE(parse(nested(127, "[", "]")).has_value());
    EXPECT_FALSE(parse(nested(128, "[", "]")).has_value());
    EXPECT_TRUE(parse("{\"a\":" + nested(126, "[", "]") + "}").has_value());
    EXPECT_FALSE(parse("{\"a\":" + nested(127, "[", "]") + "}").has_value());
    // Far too deep to build recursively: refused, and the stack survives.
    EXPECT_FALSE(parse(nested(100000, "[", "]")).has_value());
    EXPECT_FALSE(parse(std::string(100000, '[')).has_value());
}

TEST(JsonReader, AcceptsOneValueWithJsonWhiteSpaceOnly) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {" \t{\"a\":1}\r\n", true}, {"{} {}", false}, {"{\"a\":1", false}, {"hello", false},
        {"", false},               {"\xc2\xa0{}", false}, {"[1,2]", true}, {"null", true},
        {"\"\\ud800\"", false},     {"1e2", true},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.ok) << "text " << c.text;
}

TEST(JsonReader, RepeatedMemberKeepsTheLaterValue) {
    const auto v = parse(R"({"id":1,"x":{"k":[1]},"id":2})");
    ASSERT_TRUE(v);
    EXPECT_EQ(compact(*v), R"({"id":2,"x":{"k":[1]}})");
}

TEST(JsonReader, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {{"7", "7"}, {"-3", "-3"}, {"1.50", "1.5"}, {"1e2", "100.0"}, {"18446744073709551615", "18446744073709551615"}};
    for (const Case& c : cases) {
        const auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(compact(*v), c.written) << "text " << c.text;
    }
}

}  // namespace
}  // namespace quillon::json_text
