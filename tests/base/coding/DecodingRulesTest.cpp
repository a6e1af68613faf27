/*
 * Tests the coding library's decoding rules: how numbers, enumerations and keyed records are read
 * from a Value, which error path a failure reports, and how records are written back. Each record
 * lists its fields once in a template function that both KeyedWriter and KeyedReader call.
 * Encoding and decoding therefore visit the same keys in the same order. RawEnumTraits
 * specialisations map enumerations to raw values, and a defaultValue lets decoding accept raws
 * outside the listed cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Ordered.h"
#include "base/coding/Coder.h"
#include "base/coding/Json.h"

// A tolerant and a strict enumeration, and a small keyed record, to exercise the helpers the
// way the show records use them.
namespace tolvane::coding_test {
enum class Tolerant : std::int64_t { a = 0, b = 1 };
enum class Strict : std::int64_t { x = 0, y = 1 };
enum class Word { first, second };

struct Inner {
    std::optional<double> value;
    bool operator==(const Inner&) const = default;
};

// id is the one field that must be present. In the decoding cases below, the optional fields
// accept a missing key or null as absent.
struct Record {
    std::string id;  // required
    std::optional<std::string> name;
    std::optional<Tolerant> mode;
    std::optional<std::vector<Inner>> inners;
    std::optional<base::OrderedSet<std::string>> order;
    std::optional<std::map<std::string, bool>> flags;
    bool operator==(const Record&) const = default;
};

namespace {
// One field list serves both directions: C is a writer or a reader, and R is the matching const or
// mutable record.
template <class C, class R>
void innerFields(C& c, R& r) {
    c("value", r.value);
}
template <class C, class R>
void recordFields(C& c, R& r) {
    c("id", r.id);
    c("name", r.name);
    c("mode", r.mode);
    c("inners", r.inners);
    c("order", r.order);
    c("flags", r.flags);
}
}  // namespace

base::coding::Value encodeValue(const Inner& r) {
    base::coding::KeyedWriter w;
    innerFields(w, r);
    return w.finish();
}
// Returns rd.ok(), so a failure in any field makes the whole record fail, with the details kept in
// d.
bool decodeValue(const base::coding::Value& v, Inner& r, base::coding::Decoder& d) {
    base::coding::KeyedReader rd(v, d);
    innerFields(rd, r);
    return rd.ok();
}
base::coding::Value encodeValue(const Record& r) {
    base::coding::KeyedWriter w;
    recordFields(w, r);
    return w.finish();
}
bool decodeValue(const base::coding::Value& v, Record& r, base::coding::Decoder& d) {
    base::coding::KeyedReader rd(v, d);
    recordFields(rd, r);
    return rd.ok();
}
}  // namespace tolvane::coding_test

namespace tolvane::base::coding {

// The defaultValue b makes Tolerant decode an unlisted raw as b instead of failing.
template <>
struct RawEnumTraits<coding_test::Tolerant> {
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{coding_test::Tolerant::a, Raw{0}},
                                      std::pair{coding_test::Tolerant::b, Raw{1}}};
    static constexpr coding_test::Tolerant defaultValue = coding_test::Tolerant::b;
};
// Strict has no defaultValue, so any raw other than 0 or 1 fails.
template <>
struct RawEnumTraits<coding_test::Strict> {
    using Raw = std::int64_t;
    static constexpr std::array cases{std::pair{coding_test::Strict::x, Raw{0}},
                                      std::pair{coding_test::Strict::y, Raw{1}}};
};
// String raws match exactly, so text that differs only in case falls back to first.
template <>
struct RawEnumTraits<coding_test::Word> {
    using Raw = std::string_view;
    static constexpr std::array cases{std::pair{coding_test::Word::first, Raw{"first"}},
                                      std::pair{coding_test::Word::second, Raw{"second"}}};
    static constexpr coding_test::Word defaultValue = coding_test::Word::first;
};

namespace {

using coding_test::Record;

// Parses test JSON, flagging a parse failure and returning an empty Value so the test carries on.
Value json(const char* text) {
    auto v = parseJson(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : Value();
}

TEST(DecodingRules, IntegerReads) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        std::optional<std::int64_t> expected;  // absent: fails
    };
    // A real reads as int64 only when it is whole and in range. 2^63 is one past the maximum and
    // fails, while -2^63 is exactly INT64_MIN. UINT64_MAX is beyond int64, and strings, booleans
    // and null never convert.
    const Case cases[] = {
        {Value::integer(3), 3},
        {Value::real(3.0), 3},  // a whole real reads as an integer
        {Value::real(-0.0), 0},
        {Value::real(3.5), std::nullopt},
        {Value::real(1e300), std::nullopt},
        {Value::real(9223372036854775808.0), std::nullopt},
        {Value::real(-9223372036854775808.0), INT64_MIN},
        {Value::real(nan), std::nullopt},
        {Value::real(inf), std::nullopt},
        {Value::unsignedInteger(UINT64_MAX), std::nullopt},
        {Value::string("3"), std::nullopt},
        {Value::boolean(true), std::nullopt},
        {Value::null(), std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = decode<std::int64_t>(c.value);
        // The streamed message shows only whether the value could be written as JSON.
        ASSERT_EQ(r.ok(), c.expected.has_value()) << writeJson(c.value).ok();
        if (c.expected) {
            EXPECT_EQ(*r, *c.expected);
        } else {
            EXPECT_FALSE(r.error().reason.empty());
        }
    }
    // Narrower targets check their own range: 2^40 exceeds int32, -1 is below uint32, and
    // 0xFFFFFFFF fits uint32 exactly.
    EXPECT_FALSE(decode<std::int32_t>(Value::integer(1LL << 40)).ok());
    EXPECT_FALSE(decode<std::uint32_t>(Value::integer(-1)).ok());
    EXPECT_EQ(decode<std::uint32_t>(Value::integer(0xFFFFFFFF)).value(), 0xFFFFFFFFu);
}

TEST(DecodingRules, RealReadsRefuseNonFiniteAndOversizedFloats) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(decode<double>(Value::integer(2)).value(), 2.0);
    EXPECT_EQ(decode<double>(Value::real(-2.25)).value(), -2.25);
    for (const Value& bad : {Value::real(nan), Value::real(inf), Value::real(-inf),
                             Value::string("1"), Value::boolean(false)}) {
        EXPECT_FALSE(decode<double>(bad).ok());
        EXPECT_FALSE(decode<float>(bad).ok());
    }
    // 1e39 is beyond float's largest finite value, about 3.4e38, so it fails; 0.9 narrows to the
    // nearest float.
    EXPECT_FALSE(decode<float>(Value::real(1e39)).ok());
    EXPECT_EQ(decode<float>(Value::real(0.9)).value(), 0.9f);
}

TEST(DecodingRules, FloatsAreWrittenAsTheirShortestDecimal) {
    // 0.9f is written as 0.9, not as the longer decimal of its widened double. A third needs eight
    // digits to read back as the same float.
    EXPECT_EQ(writeJson(encode(0.9f)).value(), "0.9");
    EXPECT_EQ(writeJson(encode(1.0f / 3.0f)).value(), "0.33333334");
}

TEST(DecodingRules, EnumerationsDecodeTolerantlyOrStrictly) {
    EXPECT_EQ(decode<coding_test::Tolerant>(Value::integer(0)).value(), coding_test::Tolerant::a);
    // 99 is not a case, so Tolerant falls back to b. A whole real 0.0 reads as raw 0, but 0.5 and
    // the string "0" fail.
    EXPECT_EQ(decode<coding_test::Tolerant>(Value::integer(99)).value(), coding_test::Tolerant::b);
    EXPECT_EQ(decode<coding_test::Tolerant>(Value::real(0.0)).value(), coding_test::Tolerant::a);
    EXPECT_FALSE(decode<coding_test::Tolerant>(Value::real(0.5)).ok());
    EXPECT_FALSE(decode<coding_test::Tolerant>(Value::string("0")).ok());
    EXPECT_EQ(decode<coding_test::Strict>(Value::integer(1)).value(), coding_test::Strict::y);
    EXPECT_FALSE(decode<coding_test::Strict>(Value::integer(2)).ok());
    EXPECT_EQ(decode<coding_test::Word>(Value::string("second")).value(),
              coding_test::Word::second);
    // The case differs, so Word falls back to first. An integer is the wrong kind for a string raw
    // and fails.
    EXPECT_EQ(decode<coding_test::Word>(Value::string("SECOND")).value(), coding_test::Word::first);
    EXPECT_FALSE(decode<coding_test::Word>(Value::integer(1)).ok());
    EXPECT_EQ(encode(coding_test::Word::second), Value::string("second"));
    EXPECT_EQ(encode(coding_test::Strict::y), Value::integer(1));
}

TEST(DecodingRules, KeyedRecords) {
    struct Case {
        const char* text;
        const char* errorPath;  // null: decodes
    };
    // Error paths join keys with dots and indices in brackets: inners[1].value, order[2] for the
    // repeated set member, flags.s2 for the non-bool flag. An unknown key is ignored, and a
    // top-level array fails with an empty path.
    const Case cases[] = {
        {R"({"id":"r"})", nullptr},
        {R"({"id":"r","name":null,"mode":null,"unknown":[1,{"x":2}]})", nullptr},
        {R"({"name":"n"})", "id"},
        {R"({"id":null})", "id"},
        {R"({"id":1})", "id"},
        {R"({"id":"r","name":5})", "name"},
        {R"({"id":"r","inners":[{"value":1},{"value":"x"}]})", "inners[1].value"},
        {R"({"id":"r","inners":{}})", "inners"},
        {R"({"id":"r","order":["a","b","a"]})", "order[2]"},
        {R"({"id":"r","flags":{"s1":true,"s2":0}})", "flags.s2"},
        {R"([])", ""},
    };
    for (const auto& c : cases) {
        auto r = decode<Record>(json(c.text));
        if (!c.errorPath) {
            EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().description();
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().path, c.errorPath) << c.text;
        }
    }
}

TEST(DecodingRules, KeyedRecordRoundTripLeavesAbsentFieldsOut) {
    // mode 7 is unknown and becomes b, so encoding writes 1. The null name is left out, and order
    // keeps its insertion order.
    auto r = decode<Record>(json(R"({"id":"r","name":null,"order":["b","a"],"mode":7})"));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->name.has_value());
    EXPECT_EQ(r->mode, coding_test::Tolerant::b);
    EXPECT_EQ(writeJson(encode(*r)).value(), R"({"id":"r","mode":1,"order":["b","a"]})");
    // A default Record still writes id, since id is not optional.
    EXPECT_EQ(writeJson(encode(Record{})).value(), R"({"id":""})");
}

TEST(DecodingRules, UnkeyedReaderReportsTheMissingPosition) {
    Decoder d;
    Value list = Value::array({Value::real(1.5)});
    UnkeyedReader r(list, d);
    double a = 0, b = 0;
    EXPECT_TRUE(r.next(a));
    // The list has one element, so the second next fails and the decoder records the index [1] it
    // could not read.
    EXPECT_FALSE(r.next(b));
    ASSERT_TRUE(d.failed());
    EXPECT_EQ(d.error()->path, "[1]");
}

}  // namespace
}  // namespace tolvane::base::coding
