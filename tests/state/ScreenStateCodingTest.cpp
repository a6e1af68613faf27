/*
 * Checks how GScreenState is coded. A builder fills every field, and the tests round-trip it
 * through JSON and property lists. They pin that an empty object is the empty record, and that
 * nulls and unknown keys read as absent. They also show which fields tolerate out-of-range values
 * and which reject them, that a failure names a dotted key path, that repeated commands collapse,
 * and that non-finite numbers fail both on decoding and on writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "StateTestSupport.h"
#include "base/coding/Plist.h"
#include "state/GScreenState.h"

namespace tolvane::state {
namespace {

using testing::fromJson;
using testing::toJson;
using testing::viaJson;
using testing::viaPlist;

// Derives the name and media from id, so "s1" gives "slide s1" and "s1.mov". A plain LayerKind
// converts to the fallback wrapper, as the call below shows.
model::SlideData_v1 slide(const std::string& id,
                          const model::FallbackRawDefault<model::LayerKind>& kind) {
    model::SlideData_v1 s;
    s.kind = kind;
    s.identifier = id;
    s.name = "slide " + id;
    s.mediaIdentifier = id + ".mov";
    s.loop = true;
    s.inTimeTrim = 1.5;
    return s;
}

// A record with every field present.
GScreenState fullScreenState() {
    GScreenState s;
    s.gamma = model::GammaCurve::neutral();
    // The red middle is set after neutral(), so the nested gamma values are compared field by
    // field, not just as a whole.
    s.gamma->red.middle = 1.25f;
    s.content = model::ContentMode::colorTargets;
    s.compstate.emplace();
    s.compstate->items.emplace();
    s.compstate->items->insert(model::ItemID::forSlide("s1"));
    s.compstate->mediaBase = "http:///media/";
    s.composition.emplace();
    s.composition->formatVersion = 3;
    s.composition->tracks.emplace();
    s.composition->tracks->push_back(
        model::SlideTrackData{"t1", "Track", {slide("s1", model::LayerKind::videoFile)}});
    s.layout = CanvasLayout::skewBox;
    s.margins = PlayerMargin{0.1, 0.2, 0.3, 0.4};
    s.skew = model::LayerPlane{{0.1, 0.0}, {0.9, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
    s.fillMode = model::FillMode::stretchFill;
    s.orient = model::OrientationOptions::of(
        {model::OrientationOptions::horizontalMirror(), model::OrientationOptions::rotateLeft()});
    s.slice = ScreenSlicing::grid;
    s.grid = SliceGrid{2, 3, 0.1, 0};
    s.gridPos = 4;
    s.temp = 0.5;
    s.tint = -0.25;
    s.saturation = 1.5;
    s.brightness = 0.125;
    s.contrast = 0.75;
    s.vibrance = 0.3;
    s.videoDelay = 40;
    s.blurRadius = 12;
    s.blurType = model::BlurType_v1::fog;
    s.blurBorder = model::BlurBorder::transparent;
    s.mute = true;
    s.refreshRate = RefreshRate::fps29_97;
    s.displayMode = DisplayMode{3840, 2160, 59.94, 0x40, 1920, 1080};
    s.screenBrightness = 0.8;
    s.screenBrightnessApply = true;
    s.autoDim = false;
    s.playing = true;
    s.trackID = "t1";
    s.slideNumber = 2;
    s.screenID = "left";
    s.seek = 12.5;
    // One layer has a seek and one has none, so an absent inner seek also has to survive the round
    // trip.
    s.layers = std::map<std::string, GLayerState>{{"s1~L", {3.0}}, {"o1", {std::nullopt}}};
    s.satbase = "Main";
    s.satname = "Stage";
    s.seqclock = 1234.5;
    s.seqrealm = 4711;
    s.run = TextSet{"/continueLoading", "/clearCacheAndReload"};
    return s;
}

TEST(GScreenStateCoding, EveryFieldRoundTripsThroughJsonAndPlist) {
    const GScreenState full = fullScreenState();
    EXPECT_EQ(viaJson(full), full);
    EXPECT_EQ(viaPlist(full), full);
}

TEST(GScreenStateCoding, EmptyObjectIsTheEmptyRecordAndBack) {
    auto decoded = fromJson<GScreenState>("{}");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), GScreenState{});
    EXPECT_FALSE(decoded->seqrealm);  // the realm is not filled in by decoding
    // The empty record encodes to {}, so no field has a default that gets written.
    EXPECT_EQ(toJson(GScreenState{}), "{}");
}

TEST(GScreenStateCoding, DefaultRecordEncodesOnlyItsRealm) {
    const auto text = toJson(GScreenState::makeDefault());
    // makeDefault fills only seqrealm, and the expectation calls it a second time for the number.
    // The test therefore needs the same realm from each call.
    EXPECT_EQ(text, "{\"seqrealm\":" + std::to_string(*GScreenState::makeDefault().seqrealm) + "}");
}

TEST(GScreenStateCoding, NullsAndUnknownKeysReadAsAbsent) {
    // A null reads as absent, even for objects and lists, and an unknown key with nested content
    // is skipped.
    auto decoded = fromJson<GScreenState>(
        R"({"gamma":null,"seek":null,"layers":null,"run":null,"newThing":{"x":[1,2]},"mute":true})");
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    GScreenState expected;
    expected.mute = true;
    EXPECT_EQ(decoded.value(), expected);
}

TEST(GScreenStateCoding, TolerantAndStrictFields) {
    struct Case {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"layout":7})", true},  // out of range: fillScreen
        {R"({"layout":-1})", true},
        {R"({"slice":2})", true},            // out of range: no
        {R"({"fillMode":9})", true},         // tolerant
        {R"({"content":"neon"})", true},     // tolerant
        {R"({"blurBorder":5})", true},       // tolerant
        {R"({"refreshRate":"48"})", false},  // strict
        {R"({"refreshRate":"29.970"})", false},
        {R"({"refreshRate":"AUTO"})", false},
        {R"({"refreshRate":60})", false},
        {R"({"blurType":2})", false},  // strict
        {R"({"layout":"1"})", false},  // wrong kind
        {R"({"slice":"1"})", false},
        {R"({"seek":"12"})", false},
        {R"({"slideNumber":1.5})", false},
        {R"({"margins":5})", false},
        {R"({"margins":[1,"2"]})", false},
        {R"({"grid":{"rows":2,"cols":3,"hGap":0.1}})", false},
        {R"({"grid":{"rows":2,"cols":3,"hGap":0.1,"vGap":null}})", false},
        {R"({"displayMode":[1,2,60]})", false},
        {R"({"layers":{"a":5}})", false},
        {R"({"layers":{"a":{"seek":"x"}}})", false},
        {R"({"run":"/continueLoading"})", false},
        {R"({"run":[1]})", false},
        {R"({"gamma":[1,2,3]})", false},
        {R"({"mute":1})", false},
        {R"({"composition":{"composition":{"gamma":[1,0,1,1,0,1,1,0,1,1,0,1,1]}}})", false},
    };
    for (const auto& c : cases) {
        auto decoded = fromJson<GScreenState>(c.json);
        // The JSON text is streamed into the failure message, so a failing case names itself.
        EXPECT_EQ(decoded.ok(), c.decodes) << c.json;
    }
    // An out-of-range value maps to a fixed case: layout 7 becomes fillScreen and slice 2 becomes
    // no.
    EXPECT_EQ(fromJson<GScreenState>(R"({"layout":7})")->layout, CanvasLayout::fillScreen);
    EXPECT_EQ(fromJson<GScreenState>(R"({"slice":2})")->slice, ScreenSlicing::no);
}

TEST(GScreenStateCoding, FailureNamesTheKeyPath) {
    auto decoded = fromJson<GScreenState>(R"({"layers":{"a":{"seek":"x"}}})");
    ASSERT_FALSE(decoded.ok());
    // The path joins the map key "a" between the field names, giving "layers.a.seek".
    EXPECT_EQ(decoded.error().path, "layers.a.seek");
}

TEST(GScreenStateCoding, RepeatedCommandsCollapse) {
    auto decoded = fromJson<GScreenState>(R"({"run":["/a","/b","/a"]})");
    ASSERT_TRUE(decoded.ok());
    // The run list decodes into a set, so the second "/a" is dropped.
    EXPECT_EQ(decoded->run, (TextSet{"/a", "/b"}));
}

TEST(GScreenStateCoding, NonFiniteNumbersNeverDecodeAndNeverEncode) {
    // A property list can carry NaN and infinity; a record must refuse them.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        base::coding::Object o;
        // The value is built directly because JSON text has no literal for NaN or infinity.
        o.set("seek", base::coding::Value::real(bad));
        EXPECT_FALSE(base::coding::decode<GScreenState>(base::coding::Value::object(o)).ok());

        GScreenState s;
        s.temp = bad;
        // encode itself is not checked here. Both writers must refuse the non-finite temp.
        EXPECT_FALSE(base::coding::writeJson(base::coding::encode(s)).ok());
        EXPECT_FALSE(base::coding::writeBinaryPlist(base::coding::encode(s)).ok());
    }
}

TEST(GScreenStateCoding, DisplayModeIsAListOfNumbers) {
    GScreenState s;
    s.displayMode = DisplayMode{3840, 2160, 60, 0x40, 1920, 1080};
    // The six values are written as one list. The rate is written as 60.0 because it is stored as
    // a floating value, and the 0x40 flag is written as 64.
    EXPECT_EQ(toJson(s), R"({"displayMode":[3840,2160,60.0,64,1920,1080]})");
}

}  // namespace
}  // namespace tolvane::state
