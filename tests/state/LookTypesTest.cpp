/*
 * Tests of how the look types are coded to JSON and property lists, how they compare and hash, and
 * how a player's look is updated from a screen state. The shared helpers do the work. toJson gives
 * the text. fromJson gives a result whose ok() reports whether decoding succeeded. viaJson and
 * viaPlist encode and then decode again, so a round trip is one call. Equality matters throughout,
 * because several types compare floating-point fields by IEEE rules or leave some bits out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "StateTestSupport.h"
#include "state/DisplayMode.h"
#include "state/LookEnums.h"
#include "state/PlayerInfo.h"
#include "state/PlayerInfoUpdate.h"
#include "state/PlayerMargin.h"
#include "state/SliceGrid.h"

namespace tolvane::state {
namespace {

using testing::fromJson;
using testing::toJson;
using testing::viaJson;
using testing::viaPlist;

// Values are written in the order top, right, bottom, left and shortened. All zero gives []. All
// equal gives one value. Top equal to bottom and right equal to left gives two. Right equal to
// left gives three. For example, {5,10,7,10} has right equal to left but top not equal to bottom,
// so it becomes [5.0,10.0,7.0]. A lone 0.5 on the left forces all four.
TEST(PlayerMargin, EncodesTheShortestShorthand) {
    const std::pair<PlayerMargin, const char*> cases[] = {
        {{0, 0, 0, 0}, "[]"},
        {{-0.0, 0, -0.0, 0}, "[]"},
        {{5, 5, 5, 5}, "[5.0]"},
        {{5, 10, 5, 10}, "[5.0,10.0]"},
        {{5, 10, 7, 10}, "[5.0,10.0,7.0]"},
        {{5, 10, 7, 3}, "[5.0,10.0,7.0,3.0]"},
        {{0, 0, 0, 0.5}, "[0.0,0.0,0.0,0.5]"},
    };
    for (const auto& [margin, json] : cases) {
        EXPECT_EQ(toJson(margin), json);
    }
}

// Decoding fills the gaps the way encoding leaves them: bottom copies top and left copies right.
// Entries after the fourth are ignored. A bare number, a string entry or an object is rejected.
TEST(PlayerMargin, DecodesEveryLength) {
    const std::pair<const char*, PlayerMargin> cases[] = {
        {"[]", {0, 0, 0, 0}},         {"[5]", {5, 5, 5, 5}},         {"[5,10]", {5, 10, 5, 10}},
        {"[5,10,7]", {5, 10, 7, 10}}, {"[1,2,3,4,9]", {1, 2, 3, 4}},
    };
    for (const auto& [json, margin] : cases) {
        auto decoded = fromJson<PlayerMargin>(json);
        ASSERT_TRUE(decoded.ok()) << json;
        EXPECT_EQ(decoded.value(), margin) << json;
    }
    EXPECT_FALSE(fromJson<PlayerMargin>("5").ok());
    EXPECT_FALSE(fromJson<PlayerMargin>(R"(["5"])").ok());
    EXPECT_FALSE(fromJson<PlayerMargin>(R"({"top":1})").ok());
}

// Finite values survive both codings exactly, even 1e-9. An all-negative-zero margin is written as
// [], and [] decodes to positive zeros.
TEST(PlayerMargin, FiniteValuesRoundTripAndZerosComeBackPositive) {
    const PlayerMargin margins[] = {{0.1, 0.2, 0.3, 0.4}, {0.5, 0.5, 0.5, 0.5}, {1, 2, 1, 2},
                                    {1, 2, 3, 2},         {0, 0, 0, 1e-9},      {-1, 3, -1, 3}};
    for (const auto& m : margins) {
        EXPECT_EQ(viaJson(m), m);
        EXPECT_EQ(viaPlist(m), m);
    }
    const PlayerMargin back = viaJson(PlayerMargin{-0.0, -0.0, -0.0, -0.0});
    EXPECT_FALSE(std::signbit(back.top));
    EXPECT_FALSE(std::signbit(back.right));
}

// CanvasLayout and ScreenSlicing accept only integers, and -1 decodes to the same value as 3.
// RefreshRate accepts only exact texts, with case and trailing zeros counting, and it is written
// as text.
TEST(LookEnums, TolerantIntegersAndStrictTexts) {
    EXPECT_EQ(fromJson<CanvasLayout>("2").value(), CanvasLayout::skewBox);
    EXPECT_EQ(fromJson<CanvasLayout>("3").value(), CanvasLayout::fillScreen);
    EXPECT_EQ(fromJson<CanvasLayout>("-1").value(), CanvasLayout::fillScreen);
    EXPECT_EQ(fromJson<ScreenSlicing>("1").value(), ScreenSlicing::grid);
    EXPECT_EQ(fromJson<ScreenSlicing>("2").value(), ScreenSlicing::no);
    EXPECT_FALSE(fromJson<CanvasLayout>(R"("1")").ok());
    EXPECT_FALSE(fromJson<ScreenSlicing>(R"("1")").ok());

    EXPECT_EQ(fromJson<RefreshRate>(R"("29.97")").value(), RefreshRate::fps29_97);
    EXPECT_EQ(fromJson<RefreshRate>(R"("default")").value(), RefreshRate::default_);
    EXPECT_EQ(fromJson<RefreshRate>(R"("auto")").value(), RefreshRate::auto_);
    EXPECT_FALSE(fromJson<RefreshRate>(R"("29.970")").ok());
    EXPECT_FALSE(fromJson<RefreshRate>(R"("AUTO")").ok());
    EXPECT_FALSE(fromJson<RefreshRate>("60").ok());
    EXPECT_EQ(toJson(RefreshRate::fps23_98), R"("23.98")");
}

// All four keys must be present and numeric. The integer counts are written back as doubles, such
// as "2.0".
TEST(SliceGrid, AllFourKeysRequired) {
    auto grid = fromJson<SliceGrid>(R"({"rows":2,"cols":3,"hGap":0.1,"vGap":0})");
    ASSERT_TRUE(grid.ok());
    EXPECT_EQ(grid.value(), (SliceGrid{2, 3, 0.1, 0}));
    EXPECT_EQ(toJson(grid.value()), R"({"rows":2.0,"cols":3.0,"hGap":0.1,"vGap":0.0})");
    EXPECT_FALSE(fromJson<SliceGrid>(R"({"rows":2,"cols":3,"hGap":0.1})").ok());
    EXPECT_FALSE(fromJson<SliceGrid>(R"({"rows":2,"cols":3,"hGap":0.1,"vGap":"0"})").ok());
}

// The array is pixelWidth, pixelHeight, refreshRate, ioFlags, width, height. The last two are left
// out when they equal the pixel size, as with native.
TEST(DisplayMode, CodesFourOrSixValues) {
    const DisplayMode scaled{3840, 2160, 60, 7, 1920, 1080};
    EXPECT_EQ(toJson(scaled), "[3840,2160,60.0,7,1920,1080]");
    const DisplayMode native{1920, 1080, 60, 7, 1920, 1080};
    EXPECT_EQ(toJson(native), "[1920,1080,60.0,7]");
    for (const auto& mode : {scaled, native, DisplayMode{1280, 720, 59.94, 0x43, 1280, 720}}) {
        EXPECT_EQ(viaJson(mode), mode);
        EXPECT_EQ(viaPlist(mode), mode);
        // ioFlags is compared on its own because equality ignores most flag bits.
        EXPECT_EQ(viaJson(mode).ioFlags, mode.ioFlags);
    }

    // The logical size falls back to the pixel size when it is missing or bad. A non-number width
    // drops both entries, while a fractional height keeps width 1920 and takes height 2160.
    // Entries after the sixth are ignored. The flags take the whole unsigned 32-bit range.
    const std::pair<const char*, DisplayMode> reads[] = {
        {"[1920,1080,60,4294967295]", {1920, 1080, 60, 0xffffffff, 1920, 1080}},
        {"[3840,2160,60,0,1920]", {3840, 2160, 60, 0, 1920, 2160}},
        {R"([3840,2160,60,0,"x",1080])", {3840, 2160, 60, 0, 3840, 2160}},
        {"[3840,2160,60,0,1920,1.5]", {3840, 2160, 60, 0, 1920, 2160}},
        {R"([3840,2160,60,0,1920,1080,99,"extra"])", {3840, 2160, 60, 0, 1920, 1080}},
    };
    for (const auto& [json, mode] : reads) {
        auto decoded = fromJson<DisplayMode>(json);
        ASSERT_TRUE(decoded.ok()) << json;
        const DisplayMode& m = decoded.value();
        // Every field is compared through std::tie, because DisplayMode equality would hide
        // differences in ioFlags.
        EXPECT_EQ(
            std::tie(m.pixelWidth, m.pixelHeight, m.refreshRate, m.ioFlags, m.width, m.height),
            std::tie(mode.pixelWidth, mode.pixelHeight, mode.refreshRate, mode.ioFlags, mode.width,
                     mode.height))
            << json;
    }

    // Rejected inputs: fewer than four entries, a text refresh rate, flags below zero or above 32
    // bits, a fractional pixel width, and an object.
    for (const char* bad :
         {"[1920,1080,60]", "[]", R"([1920,1080,"60",0])", "[1920,1080,60,-1]",
          "[1920,1080,60,4294967296]", "[1920.5,1080,60,0]", R"({"pixelWidth":1})"}) {
        EXPECT_FALSE(fromJson<DisplayMode>(bad).ok()) << bad;
    }
}

TEST(DisplayMode, ListOrderAndHash) {
    std::vector<DisplayMode> modes = {
        {1920, 1080, 60, 0, 1920, 1080}, {3840, 2160, 30, 0, 3840, 2160},
        {3840, 2160, 60, 0, 1920, 1080}, {3840, 2160, 60, 0, 3840, 2160},
        {1920, 1080, 50, 0, 1920, 1080}, {1920, 1080, 60, 0x2, 1920, 1080},
    };
    // Order: larger pixel size first, then higher refresh rate, then smaller logical width, then
    // smaller flags. For example, at 3840x2160 and 60 Hz the 1920-wide logical mode comes before
    // the 3840-wide one, and both come before the 30 Hz mode.
    std::sort(modes.begin(), modes.end());
    const std::vector<DisplayMode> expected = {
        {3840, 2160, 60, 0, 1920, 1080},   {3840, 2160, 60, 0, 3840, 2160},
        {3840, 2160, 30, 0, 3840, 2160},   {1920, 1080, 60, 0, 1920, 1080},
        {1920, 1080, 60, 0x2, 1920, 1080}, {1920, 1080, 50, 0, 1920, 1080},
    };
    EXPECT_EQ(modes, expected);
    EXPECT_EQ(modes[3].ioFlags, 0u);  // the smaller flags first among otherwise equal modes

    const std::hash<DisplayMode> hash;
    // The hash ignores these flag bits and treats 0.0 and -0.0 alike, so values that compare equal
    // also hash equal.
    EXPECT_EQ(hash({1920, 1080, 60, 0x1, 1920, 1080}), hash({1920, 1080, 60, 0x2, 1920, 1080}));
    EXPECT_EQ(hash({1920, 1080, 0.0, 0, 1920, 1080}), hash({1920, 1080, -0.0, 0, 1920, 1080}));
}

TEST(DisplayMode, EqualityIgnoresFlagsButInterlacing) {
    const DisplayMode base{1920, 1080, 60, 0, 1920, 1080};
    auto with = [&](auto change) {
        DisplayMode m = base;
        change(m);
        return m;
    };
    // Among the bits tried, only 0x40 takes part in equality. Adding 0x1 to 0x40 changes nothing,
    // and adding 0x1 and 0x200 to zero changes nothing.
    EXPECT_EQ(base, with([](auto& m) { m.ioFlags = 0x1 | 0x200; }));
    EXPECT_NE(base, with([](auto& m) { m.ioFlags = 0x40; }));
    EXPECT_EQ(with([](auto& m) { m.ioFlags = 0x40; }), with([](auto& m) { m.ioFlags = 0x41; }));
    EXPECT_NE(base, with([](auto& m) { m.pixelWidth = 1280; }));
    EXPECT_NE(base, with([](auto& m) { m.pixelHeight = 720; }));
    EXPECT_NE(base, with([](auto& m) { m.refreshRate = 59.94; }));
    EXPECT_NE(base, with([](auto& m) { m.width = 960; }));
    EXPECT_NE(base, with([](auto& m) { m.height = 540; }));
    // A NaN refresh rate is unequal even to itself, following IEEE comparison.
    EXPECT_NE(with([](auto& m) { m.refreshRate = std::nan(""); }),
              with([](auto& m) { m.refreshRate = std::nan(""); }));
}

TEST(PlayerInfo, DefaultsAndIeeeEquality) {
    const PlayerInfo& d = PlayerInfo::defaultValue();
    EXPECT_EQ(d.orientation, model::ImageOrientation::up);
    EXPECT_EQ(d.curve, model::GammaCurve::neutral());
    EXPECT_EQ(d.fillMode, model::FillMode::aspectFit);
    EXPECT_EQ(d.layout, CanvasLayout::fillScreen);
    EXPECT_EQ(d.plane, model::LayerPlane::defaultValue());
    EXPECT_EQ(d.sliceGrid, (SliceGrid{1, 1, 0, 0}));
    EXPECT_FALSE(d.sliceGridPos);
    EXPECT_EQ(d.saturation, 1);
    EXPECT_EQ(d.contrast, 1);
    EXPECT_EQ(d.blurType, model::BlurType::no);
    EXPECT_EQ(d.blurBorder, model::BlurBorder::stretch);
    // The neutral rest: no margins, no slicing, no shift, offset, delay or blur.
    EXPECT_EQ(d.margins, (PlayerMargin{0, 0, 0, 0}));
    EXPECT_EQ(d.slice, ScreenSlicing::no);
    EXPECT_EQ(d.temperatureShift, 0);
    EXPECT_EQ(d.tintShift, 0);
    EXPECT_EQ(d.brightness, 0);
    EXPECT_EQ(d.vibrance, 0);
    EXPECT_EQ(d.videoDelay, 0);
    EXPECT_EQ(d.blurRadius, 0);

    PlayerInfo a = d;
    PlayerInfo b = d;
    a.saturation = std::nan("");
    b.saturation = std::nan("");
    // PlayerInfo also compares by IEEE rules: NaN saturation makes two otherwise identical copies
    // unequal, while 0.0 and -0.0 brightness are equal.
    EXPECT_NE(a, b);
    a = d;
    b = d;
    a.brightness = 0.0;
    b.brightness = -0.0;
    EXPECT_EQ(a, b);
    b.sliceGridPos = 0;
    // A sliceGridPos set to 0 differs from one that is unset.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tolvane::state

namespace tolvane::state {
namespace {

// updatedPlayerInfo copies into the start value only the look fields the state sets, renaming and
// converting them: temp becomes temperatureShift, gridPos becomes sliceGridPos, BlurType_v1
// becomes BlurType, and skew becomes plane. Fields the state leaves unset keep the start value.
TEST(PlayerInfoUpdate, TakesOnlyTheFieldsTheStateHolds) {
    PlayerInfo start = PlayerInfo::defaultValue();
    start.saturation = 0.5;
    start.orientation = model::ImageOrientation::down;

    GScreenState state;
    state.temp = 0.25;
    state.gridPos = 3;
    state.blurType = model::BlurType_v1::lens;
    state.skew = model::LayerPlane{{0.1, 0}, {1, 0}, {0, 1}, {1, 1}};
    state.orient = model::OrientationOptions::horizontalMirror();
    state.mute = true;  // not a look field

    const PlayerInfo after = updatedPlayerInfo(start, state);
    EXPECT_EQ(after.temperatureShift, 0.25);
    EXPECT_EQ(after.sliceGridPos, 3);
    EXPECT_EQ(after.blurType, model::BlurType::lens);
    EXPECT_EQ(after.plane, *state.skew);
    // From upright, not from the current orientation.
    EXPECT_EQ(after.orientation, model::ImageOrientation::upMirrored);
    // The state sets no saturation, so the start value 0.5 stays.
    EXPECT_EQ(after.saturation, 0.5);

    PlayerInfo expectedUnchanged = after;
    // An empty state changes nothing.
    EXPECT_EQ(updatedPlayerInfo(after, GScreenState{}), expectedUnchanged);

    GScreenState fog;
    fog.blurType = model::BlurType_v1::fog;
    EXPECT_EQ(updatedPlayerInfo(after, fog).blurType, model::BlurType::fog);
}

}  // namespace
}  // namespace tolvane::state
