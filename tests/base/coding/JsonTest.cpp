/*
 * Checks the JSON parser and writer. Numbers keep the integer, unsigned or real kind their text
 * implies, and malformed text gives an error value with a reason. Object member order and
 * last-wins repeated keys survive a parse and write, and writing refuses non-finite reals with a
 * key path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/coding/Json.h"

namespace tolvane::base::coding {
namespace {

TEST(Json, NumbersKeepTheKindTheTextGave) {
    struct Case {
        const char* text;
        Value expected;
    };
    // The last two rows mark the unsigned edge: UINT64_MAX still fits an unsigned integer, but one
    // more becomes a real. A decimal point or exponent gives a real even for whole values such as
    // 3.0.
    const Case cases[] = {
        {"3", Value::integer(3)},
        {"-7", Value::integer(-7)},
        {"3.0", Value::real(3.0)},
        {"1e2", Value::real(100.0)},
        {"9223372036854775807", Value::integer(INT64_MAX)},
        {"-9223372036854775808", Value::integer(INT64_MIN)},
        {"18446744073709551615", Value::unsignedInteger(UINT64_MAX)},
        {"18446744073709551616", Value::real(18446744073709551616.0)},
    };
    for (const auto& c : cases) {
        auto parsed = parseJson(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().description();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Json, MalformedTextIsAnErrorValue) {
    const std::string deep(1000, '[');
    const char* cases[] = {"",          "{",       "[1,]",         "nan",
                           "{\"a\" 1}", "[1] [2]", "\"\xff\xfe\"", "{\"a\":1,}",
                           "1e400",     "'a'",     "tru",          "[\"\\ud800\"]"};
    for (const char* text : cases) {
        auto parsed = parseJson(text);
        EXPECT_FALSE(parsed.ok()) << text;
        if (!parsed.ok()) {
            // Each failure must carry a non-empty reason, not only a false ok().
            EXPECT_FALSE(parsed.error().reason.empty());
        }
    }
    // An unclosed and a balanced 1000-deep nesting are both refused, so the limit is on depth, not
    // only on matching brackets.
    EXPECT_FALSE(parseJson(deep).ok());
    EXPECT_FALSE(parseJson(std::string(1000, '[') + std::string(1000, ']')).ok());
}

TEST(Json, ObjectsKeepMemberOrderThroughParseAndWrite) {
    const std::string text = R"({"z":1,"a":[true,null,"x"],"m":{"b":2.5,"a":-1}})";
    auto parsed = parseJson(text);
    ASSERT_TRUE(parsed.ok());
    auto written = writeJson(*parsed);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, text);
}

TEST(Json, RepeatedKeyKeepsItsLastValue) {
    auto parsed = parseJson(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(writeJson(*parsed).value(), R"({"a":3,"b":2})");
}

TEST(Json, NonFiniteNumbersAreRefusedWithTheirKeyPath) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        Object inner;
        inner.set("ok", Value::real(1.5));
        inner.set("list", Value::array({Value::integer(1), Value::real(bad)}));
        Object outer;
        outer.set("layer", Value::object(inner));
        auto written = writeJson(Value::object(outer));
        ASSERT_FALSE(written.ok());
        // Object keys join with dots and array positions appear in brackets, naming the exact
        // element that failed.
        EXPECT_EQ(written.error().path, "layer.list[1]");
    }
}

TEST(Json, WritesCompactTextWithEscapes) {
    Object o;
    o.set("name", Value::string("a \"b\"\n\xc3\xa9"));
    // Data is written as base64 text. Quotes and newline become backslash escapes, while the
    // multibyte UTF-8 stays raw.
    o.set("data", Value::data({0x01, 0x02, 0xff}));
    EXPECT_EQ(writeJson(Value::object(o)).value(),
              "{\"name\":\"a \\\"b\\\"\\n\xc3\xa9\",\"data\":\"AQL/\"}");
}

}  // namespace
}  // namespace tolvane::base::coding
