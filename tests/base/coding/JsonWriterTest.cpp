// The JSON writer must give exactly the text the JSON library's compact dump gives (invalid
// UTF-8 replaced), so the library's own output is the reference here.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/coding/Base64.h"
#include "base/coding/Json.h"

namespace tolvane::base::coding {
namespace {

using Json = nlohmann::ordered_json;

// Builds the nlohmann ordered_json value the writer must match, kind by kind. ordered_json keeps
// insertion order, so object members come out in the Object's own order.
Json reference(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::null:
            return nullptr;
        case Value::Kind::boolean:
            return *v.asBool();
        case Value::Kind::integer:
            return *v.asInteger();
        case Value::Kind::unsignedInteger:
            return *v.asUnsigned();
        case Value::Kind::real:
            return *v.asReal();
        case Value::Kind::string:
            return *v.asString();
        // The reference carries data as base64 text and a date as its bare seconds count, which is
        // what writeJson must produce for those kinds.
        case Value::Kind::data:
            return base64Encode(*v.asData());
        case Value::Kind::date:
            return v.asDate()->secondsSinceReference;
        case Value::Kind::array: {
            Json out = Json::array();
            for (const auto& element : *v.asArray()) {
                out.push_back(reference(element));
            }
            return out;
        }
        case Value::Kind::object: {
            Json out = Json::object();
            for (const auto& [key, member] : *v.asObject()) {
                out[key] = reference(member);
            }
            return out;
        }
    }
    return nullptr;
}

std::string referenceText(const Value& v) {
    // This is a compact dump with no indentation and ensure_ascii off, so non-ASCII passes through
    // raw. The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing, and the writer
    // must replace the same bytes in the same way.
    return reference(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writing must succeed and equal the reference byte for byte; the label names the value in any
// failure message.
void expectSameAsReference(const Value& v, const std::string& label) {
    const auto written = writeJson(v);
    ASSERT_TRUE(written.ok()) << label;
    EXPECT_EQ(*written, referenceText(v)) << label;
}

Value strings(std::initializer_list<std::string> texts) {
    Array a;
    for (const auto& t : texts) {
        a.push_back(Value::string(t));
    }
    return Value::array(std::move(a));
}

TEST(JsonWriter, WritesWhatTheJsonLibraryWrites) {
    using limits64 = std::numeric_limits<std::int64_t>;
    using limitsU = std::numeric_limits<std::uint64_t>;
    using limitsD = std::numeric_limits<double>;

    Array reals;
    // These are signed zeros, the smallest subnormal, the double limits, neighbouring powers of
    // ten and values with long shortest decimals. Together they stress number formatting, where
    // notation and rounding differ most easily.
    for (double x : {0.0,
                     -0.0,
                     0.1,
                     -0.1,
                     1.0,
                     -1.0,
                     100.0,
                     1e15,
                     1e16,
                     1e17,
                     123456789012345678.0,
                     1e300,
                     -1e300,
                     1e-300,
                     1e-4,
                     1e-5,
                     0.001,
                     5e-324,
                     limitsD::max(),
                     limitsD::min(),
                     limitsD::lowest(),
                     1.0 / 3.0,
                     2.5,
                     3.14159265358979,
                     1e21,
                     1e22,
                     4.35,
                     0.30000000000000004,
                     9007199254740993.0,
                     12345.678}) {
        reals.push_back(Value::real(x));
    }
    Array integers;
    for (std::int64_t i : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{10},
                           limits64::max(), limits64::min(), limits64::min() + 1}) {
        integers.push_back(Value::integer(i));
    }
    // Unsigned values at and above 2^63 do not fit int64, so they must print as plain unsigned
    // digits.
    integers.push_back(Value::unsignedInteger(limitsU::max()));
    integers.push_back(Value::unsignedInteger(std::uint64_t{1} << 63));

    std::string controls;
    // Every byte below 0x20 plus DEL, so each control byte's treatment is compared with the
    // reference.
    for (int c = 0; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    controls += '\x7f';

    // Each string is later written alone as well as inside the tree. The std::string built with an
    // explicit length keeps its embedded NUL and the bytes after it, where the C-string
    // constructor would stop.
    const Value texts = strings({
        "",
        "plain",
        controls,
        "quote \" backslash \\ slash / tab\tend",
        "\"\\\"\\",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac \xe4\xb8\xad\xe6\x96\x87",
        "\xef\xbf\xbd already a replacement character",
        "\xf4\x8f\xbf\xbf last code point, \xee\x80\x80 private use",
        // Not UTF-8: stray continuation bytes, bytes that never start a sequence, sequences
        // broken off by another byte or by the end, overlong forms, surrogates, past U+10FFFF.
        "\x80",
        "a\x80\xbf"
        "b",
        "\xc0\x80 \xc1\xbf \xf5\x80 \xff\xfe",
        "\xc3"
        "A",
        "\xc3",
        "x\xe2\x82",
        "\xe2\x82"
        "A\xe2",
        "\xf0\x9f\x8e",
        "\xf0\x9f\x8e\"",
        "\xe0\x80\x80 \xe0\x9f\xbf",
        "\xed\xa0\x80 \xed\xbf\xbf",
        "\xf0\x80\x80\x80 \xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xc3\xc3\xa9",
        "\xe2\x82\xe2\x82\xac",
        std::string("nul\0inside", 10),
    });

    Object inner;
    inner.set("empty object", Value::object());
    inner.set("empty array", Value::array());
    // This key is not UTF-8 and holds a quote and a newline, checking that keys get the same
    // escaping and replacement as strings.
    inner.set("\xe9 key not UTF-8 \"quoted\"\n", Value::boolean(false));
    inner.set("data", Value::data({0x00, 0x01, 0xfe, 0xff, 0x42}));
    // A date of -0.0 checks that the sign of zero survives through the date path too.
    inner.set("date", Value::date({-0.0}));
    Object outer;
    outer.set("z", Value::null());
    outer.set("a", Value::boolean(true));
    outer.set("reals", Value::array(reals));
    outer.set("integers", Value::array(integers));
    outer.set("texts", texts);
    outer.set("nested", Value::array({Value::object(inner), Value::array({Value::array()})}));
    outer.set("date", Value::date({694224000.123456}));

    // Reals and texts are compared one by one first, so a failure's label shows the single value.
    // The whole tree then checks nesting and member order.
    for (const auto& element : reals) {
        expectSameAsReference(element, "real " + referenceText(element));
    }
    for (const auto& element : *texts.asArray()) {
        expectSameAsReference(element, "text " + referenceText(element));
    }
    expectSameAsReference(Value::array(integers), "integers");
    expectSameAsReference(Value::object(outer), "the whole tree");
    expectSameAsReference(Value::null(), "null");
    // A scalar root, not only one inside a container, must also format the same.
    expectSameAsReference(Value::real(-0.0), "a bare -0.0");
}

// Random bytes leaning towards the ones UTF-8 treats specially, and random double bit
// patterns, find the orderings a table misses.
TEST(JsonWriter, WritesWhatTheJsonLibraryWritesForRandomTextAndNumbers) {
    // A fixed seed makes every run produce the same inputs, so a failure can be reproduced.
    std::mt19937_64 random(29);
    const unsigned char interesting[] = {0x00, 0x1f, 0x22, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0,
                                         0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee,
                                         0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff, 'a'};
    Array texts;
    for (int n = 0; n < 20000; ++n) {
        // Strings are 0 to 11 bytes long. Each byte is uniform one time in three, otherwise drawn
        // from interesting.
        std::string s(random() % 12, '\0');
        for (auto& c : s) {
            c = static_cast<char>(random() % 3 == 0 ? random() % 256
                                                    : interesting[random() % sizeof interesting]);
        }
        texts.push_back(Value::string(std::move(s)));
    }
    Array reals;
    // Each pass adds one or two values, so the array ends with 20000 or 20001 elements.
    while (reals.size() < 20000) {
        // Random 64-bit patterns reinterpreted as doubles reach exponents and subnormals a
        // hand-made list would miss. NaN and infinity patterns are skipped because writeJson
        // refuses them.
        const std::uint64_t bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) {
            reals.push_back(Value::real(x));
        }
        // Short decimals are the common case in a show and round differently from noise.
        reals.push_back(Value::real(static_cast<double>(random() % 100000) / 1000.0));
    }
    const auto textArray = Value::array(std::move(texts));
    const auto realArray = Value::array(std::move(reals));
    const auto writtenTexts = writeJson(textArray);
    const auto writtenReals = writeJson(realArray);
    ASSERT_TRUE(writtenTexts.ok());
    ASSERT_TRUE(writtenReals.ok());
    // One comparison per element, so a failure names the value.
    for (const auto& element : *textArray.asArray()) {
        ASSERT_EQ(writeJson(element).value(), referenceText(element));
    }
    // Whole arrays are compared too, so the separators between many elements are checked as well.
    EXPECT_EQ(*writtenTexts, referenceText(textArray));
    EXPECT_EQ(*writtenReals, referenceText(realArray));
}

}  // namespace
}  // namespace tolvane::base::coding
