/*
 * Round-trip tests for the model's coding: records filled with unusual values are written to JSON
 * and to a binary property list, read back and compared. Malformed or non-finite numbers must make
 * writing or decoding fail, reporting a path to the field. Helpers build a fully populated layer,
 * composition and slide track, and expectRoundTrips drives each record through the same two
 * routes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "JsonSupport.h"
#include "model/CompositionStateCoding.h"
#include "model/SlideTrackCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::throughPlist;
using test::toJson;

// Sets every shown field away from its default, including negative offsets, a skew plane and an
// inherited fill mode, so a field that either route drops or mis-codes breaks equality.
LayerState fullLayer() {
    LayerState s;
    s.name = "Layer \xc3\xa9";
    s.visibleOn = std::map<std::string, bool>{{"s1", true}, {"s2", false}};
    s.layout = LayerLayout::skewBox;
    s.rectBox = LayerRect{-0.25, -0.75, 0.5, 1};
    s.skewBox = LayerPlane{{0.1, 0.05}, {0.9, 0}, {0, 1}, {1, 0.95}};
    s.kind = LayerKind::videoFile;
    s.media = "clip.mov";
    s.fillMode = Inheritable<FillMode>::inherited();
    s.orient = OrientationOptions{1000};
    s.blend = LayerBlending::luminosity;
    s.alpha = 0.75;
    s.transparent = LayerTransparency::chromaKeyGreen;
    s.blurType = BlurType::no;
    s.blurBorder = BlurBorder::transparent;
    s.blurRadius = 12;
    s.temp = -0.3;
    s.tint = 0.1;
    s.saturation = 1.2;
    s.brightness = -0.05;
    s.contrast = 1.1;
    s.vibrance = 0.4;
    GammaCurve g;
    g.blendingMode = GammaBlendingMode::absolute;
    g.green = {0.1f, 0.9f, 0.95f};
    s.gamma = g;
    s.videoDelay = -40;
    s.play = LayerPlaybackDirection::backward;
    s.seek = 3.25;
    s.rate = 0.9f;
    s.volume = 0.33f;
    s.end = LayerEnding::goNextSlide;
    s.hide = LayerHiding::keepRunning;
    s.inTimeTrim = 1.5;
    s.outTimeTrim = -2.5;
    s.keepStreamAlive = true;
    s.proximityBlackout = false;
    return s;
}

CompositionState fullComposition() {
    CompositionState c;
    c.overlays = base::OrderedSet<std::string>{"ov2", "ov1"};
    // These sets are given out of sorted order and include an empty ItemID, so the round trip must
    // keep insertion order and empty identifiers.
    c.items = base::OrderedSet<ItemID>{ItemID::forSlide("s1"), ItemID::forCue("c1"),
                                       ItemID{"s1", "c1"}, ItemID{}};
    c.overlay = std::map<std::string, LayerState>{{"ov1", fullLayer()}, {"ov2", LayerState{}}};
    SlideState slide;
    slide.name = "S1";
    slide.bases = base::OrderedSet<std::string>{"b2", "b1"};
    slide.base = SlideState::BaseTable{{"b1", fullLayer()}};
    // Both the selection keys and the values include nullopt, covering optional keys in a coded
    // map.
    slide.baseSelection = SlideMultiVal<std::optional<std::string>>{
        {{std::nullopt, "b1"}, {"player", "b2"}, {"other", std::nullopt}}};
    c.slide = CompositionState::SlideTable{{"s1", slide}};
    c.cueMark = std::map<std::string, CueMarkState>{{"c1", CueMarkState{"Cue"}}};
    c.mediaBase = "http:///media/";
    return c;
}

SlideTrackData fullTrack() {
    SlideData_v1 known;
    known.kind = LayerKind::videoNDI;
    known.identifier = "a";
    known.name = "A";
    known.trackID = "t";
    known.mediaIdentifier = "SOURCE (Camera)";
    known.scalingMode = "fit";
    known.loop = true;
    known.proximityBlackout = true;
    known.inTimeTrim = 0.5;
    known.outTimeTrim = -0.5;
    known.keepStreamAlive = false;
    SlideData_v1 unknown;
    // An unrecognised raw kind is kept as text and must be written back unchanged.
    unknown.kind = FallbackRawDefault<LayerKind>::fromRaw("hologram");
    unknown.identifier = "b";
    unknown.name = "B";
    return SlideTrackData{"t", "Track", {known, unknown}};
}

template <class T>
void expectRoundTrips(const T& record) {
    // The record goes to JSON text and back, then through a binary property list; that result,
    // re-encoded to JSON, must match the first text byte for byte, so both routes carry the same
    // data.
    const std::string text = toJson(record);
    auto fromText = fromJson<T>(text);
    ASSERT_TRUE(fromText.ok()) << fromText.error().description() << "\n" << text;
    EXPECT_EQ(*fromText, record) << text;

    auto fromPlist = throughPlist(record);
    ASSERT_TRUE(fromPlist.ok()) << fromPlist.error().description();
    EXPECT_EQ(*fromPlist, record);
    EXPECT_EQ(toJson(*fromPlist), text);
}

TEST(RoundTrip, RecordsSurviveJsonAndBinaryPropertyLists) {
    expectRoundTrips(fullLayer());
    expectRoundTrips(LayerState{});
    expectRoundTrips(fullComposition());
    expectRoundTrips(CompositionState{});
    expectRoundTrips(fullTrack());
    expectRoundTrips(CompositionData{fullLayer().gamma.value()});
    expectRoundTrips(GammaCurve::neutral());
    // makeSlideState converts the known track entry, so its output must round-trip too.
    expectRoundTrips(makeSlideState(fullTrack().slides[0]));
}

TEST(RoundTrip, NonFiniteNumbersFailTheRecordThatHoldsThem) {
    LayerState s;
    s.alpha = std::numeric_limits<double>::quiet_NaN();
    CompositionState c;
    c.overlay = std::map<std::string, LayerState>{{"o", s}};

    // Writing refuses them, naming where they are.
    auto text = base::coding::writeJson(base::coding::encode(c));
    ASSERT_FALSE(text.ok());
    // Both writers report the dotted path of the NaN: the overlay map, its key o, then the alpha
    // field.
    EXPECT_EQ(text.error().path, "overlay.o.alpha");
    auto bytes = base::coding::writeBinaryPlist(base::coding::encode(c));
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().path, "overlay.o.alpha");

    // A property list can carry them in; decoding the record then fails.
    base::coding::Object layer;
    // Values built by hand skip the writers' checks, so decoding itself must catch the infinity
    // and report the same path.
    layer.set("alpha", base::coding::Value::real(std::numeric_limits<double>::infinity()));
    base::coding::Object overlay;
    overlay.set("o", base::coding::Value::object(layer));
    base::coding::Object root;
    root.set("overlay", base::coding::Value::object(overlay));
    auto decoded = base::coding::decode<CompositionState>(base::coding::Value::object(root));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().path, "overlay.o.alpha");
}

TEST(RoundTrip, HugeOrFractionalIntegersFailCleanly) {
    // Each text must be rejected: 1e300 and 0.5 are not exact integers, 9223372036854775808 is one
    // past the int64 maximum, 18446744073709551615 is larger still, -1e19 lies below the int64
    // minimum, and 1e39 fails for rate even though it is finite.
    const char* cases[] = {
        R"({"videoDelay":1e300})",
        R"({"videoDelay":9223372036854775808})",
        R"({"videoDelay":18446744073709551615})",
        R"({"videoDelay":0.5})",
        R"({"blend":1e300})",
        R"({"orient":-1e19})",
        R"({"rate":1e39})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(fromJson<LayerState>(text).ok()) << text;
    }
    // The int64 minimum itself is accepted, and a large but finite double such as 1e300 is
    // accepted for alpha.
    auto big = fromJson<LayerState>(R"({"videoDelay":-9223372036854775808,"alpha":1e300})");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->videoDelay, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace tolvane::model
