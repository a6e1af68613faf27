/*
 * Tests how a GammaCurve is read from and written to JSON as a flat list of a mode plus twelve
 * points, and how GammaValues combine with a master. It also covers the keyed GammaValues form and
 * the CompositionData wrapper. The cases pin down three rules: a whole number first is taken as
 * the blending mode while a fraction first starts the points, read points are clamped but written
 * ones are not, and trailing extras are skipped.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "JsonSupport.h"
#include "model/CompositionStateCoding.h"
#include "model/GammaCurveCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::toJson;

GammaCurve curve(GammaBlendingMode mode, GammaValues master, GammaValues red, GammaValues green,
                 GammaValues blue) {
    return GammaCurve{mode, master, red, green, blue};
}

// Black 0, middle 1, white 1: the points that leave a channel unchanged, in the order black,
// middle, white.
constexpr GammaValues kNeutral{0, 1, 1};

TEST(GammaCurve, DecodesTheThirteenNumberList) {
    struct Case {
        const char* text;
        std::optional<GammaCurve> expected;  // absent: fails
    };
    const GammaValues n = kNeutral;
    // Points follow in the order master, red, green, blue. In the clamping case black and white
    // are held to 0..1 and middle to 0.5..1.5: -0.5 becomes 0, 2 becomes 1.5, 3 becomes 1, 0.2
    // becomes 0.5 and 1.2 becomes 1. Mode 7 and mode 1.0 both decode as neutral, whose mode is
    // written as 1.
    const Case cases[] = {
        {"[0,0,1,1,0,1,1,0,1,1,0,1,1]", curve(GammaBlendingMode::absolute, n, n, n, n)},
        {"[7,0,1,1,0,1,1,0,1,1,0,1,1]", GammaCurve::neutral()},
        {"[1.0,0,1,1,0,1,1,0,1,1,0,1,1]", GammaCurve::neutral()},
        // Out-of-range points are clamped.
        {"[1,-0.5,2,3,0.25,0.2,1.2,0,1,1,0,1,1]",
         curve(GammaBlendingMode::relative, {0, 1.5f, 1}, {0.25f, 0.5f, 1}, n, n)},
        // A fraction first is no mode: relative, and it is master black.
        {"[0.5,1,1,0.1,0.9,0.8,0,1,1,0,1,1]",
         curve(GammaBlendingMode::relative, {0.5f, 1, 1}, {0.1f, 0.9f, 0.8f}, n, n)},
        // A whole number first is the mode, leaving twelve numbers too few.
        {"[0,1,1,0.1,0.9,0.8,0,1,1,0,1,1]", std::nullopt},
        // Extra numbers after the thirteenth are ignored, whatever they are.
        {"[0,0,1,1,0,1,1,0,1,1,0,1,1,5,\"x\"]", curve(GammaBlendingMode::absolute, n, n, n, n)},
        {"[1,0,1,1,0,1,1,0,1,1,0,1]", std::nullopt},
        {"[]", std::nullopt},
        {"[1,0,1,1,0,\"1\",1,0,1,1,0,1,1]", std::nullopt},
        {"[1,0,1,1,0,null,1,0,1,1,0,1,1]", std::nullopt},
        {"[\"1\",0,1,1,0,1,1,0,1,1,0,1,1]", std::nullopt},  // a text first is read as a point
        {"{\"mode\":1}", std::nullopt},
        {"[1,0,1,1,0,1,1,0,1,1,0,1,1e39]", std::nullopt},  // beyond a 32-bit real
    };
    for (const auto& c : cases) {
        auto r = fromJson<GammaCurve>(c.text);
        // Success must match expectation before the values are compared, so a case that should
        // fail but decodes, or the reverse, is reported with its text.
        ASSERT_EQ(r.ok(), c.expected.has_value()) << c.text;
        if (c.expected) {
            EXPECT_EQ(*r, *c.expected) << c.text;
        }
    }
}

TEST(GammaCurve, EncodesThirteenNumbersWithoutClamping) {
    EXPECT_EQ(toJson(GammaCurve::neutral()), "[1,0.0,1.0,1.0,0.0,1.0,1.0,0.0,1.0,1.0,0.0,1.0,1.0]");
    GammaCurve c;
    c.red.middle = 2.0f;
    c.green.black = 0.9f;
    const std::string text = toJson(c);
    // The middle of 2.0 is written as is, although reading it back clamps it to 1.5, as the next
    // lines check.
    EXPECT_EQ(text, "[1,0.0,1.0,1.0,0.0,2.0,1.0,0.9,1.0,1.0,0.0,1.0,1.0]");
    auto back = fromJson<GammaCurve>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->red.middle, 1.5f);
    EXPECT_EQ(back->green.black, 0.9f);
    // Fourteen numbers read like thirteen: the extra one is dropped, and writing the result gives
    // the neutral list again.
    auto fourteen = fromJson<GammaCurve>("[1,0,1,1,0,1,1,0,1,1,0,1,1,1]");
    ASSERT_TRUE(fourteen.ok());
    EXPECT_EQ(toJson(*fourteen), toJson(GammaCurve::neutral()));
}

TEST(GammaCurve, EqualityIncludesTheMode) {
    GammaCurve a;
    GammaCurve b;
    b.blendingMode = GammaBlendingMode::absolute;
    EXPECT_NE(a, b);
    b.blendingMode = GammaBlendingMode::relative;
    b.blue.white = 0.5f;
    EXPECT_NE(a, b);
}

TEST(GammaValues, CombinedWithTheMaster) {
    GammaValues red{0.2f, 0.8f, 0.9f};
    // The expected values fit middle + master.middle - 1 (0.8 + 1.3 - 1 = 1.1) and white times
    // master white (0.9 × 0.5 = 0.45).
    red.combined({0.5f, 1.3f, 0.5f});
    EXPECT_FLOAT_EQ(red.black, 0.6f);
    EXPECT_FLOAT_EQ(red.middle, 1.1f);
    EXPECT_FLOAT_EQ(red.white, 0.45f);

    GammaValues high{0, 1.4f, 1};
    high.combined({0, 1.4f, 1});
    // 1.4 + 1.4 - 1 = 1.8, which is clamped to the upper bound 1.5.
    EXPECT_EQ(high.middle, 1.5f);

    GammaValues unchanged{0.3f, 0.7f, 0.6f};
    GammaValues copy = unchanged;
    copy.combined(kNeutral);
    // (middle + 1) - 1 in 32 bits may round by one unit; the points stay where they were.
    EXPECT_FLOAT_EQ(copy.black, unchanged.black);
    EXPECT_FLOAT_EQ(copy.middle, unchanged.middle);
    EXPECT_FLOAT_EQ(copy.white, unchanged.white);
}

TEST(GammaValues, KeyedFormRequiresAllThreePoints) {
    auto v = fromJson<GammaValues>(R"({"black":0.1,"middle":2,"white":1})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->middle, 2.0f);  // no clamping in this form
    // A missing white fails the whole keyed object; on output all three points are written as
    // reals.
    EXPECT_FALSE(fromJson<GammaValues>(R"({"black":0.1,"middle":1})").ok());
    EXPECT_EQ(toJson(GammaValues{0, 1, 1}), R"({"black":0.0,"middle":1.0,"white":1.0})");
}

TEST(CompositionData, RequiresGamma) {
    // An absent gamma and a null gamma both fail; unknown keys such as "x" are skipped, and the
    // encoded record starts with the gamma list.
    EXPECT_FALSE(fromJson<CompositionData>("{}").ok());
    EXPECT_FALSE(fromJson<CompositionData>(R"({"gamma":null})").ok());
    auto data = fromJson<CompositionData>(R"({"x":1,"gamma":[0,0,1,1,0,1,1,0,1,1,0,1,1]})");
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->gamma.blendingMode, GammaBlendingMode::absolute);
    EXPECT_EQ(toJson(CompositionData{}).substr(0, 10), R"({"gamma":[)");
}

}  // namespace
}  // namespace tolvane::model
