/*
 * Tests the version-one slide data coding and its conversion into a slide record. kind,
 * identifier, name and loop are required, and the other fields are optional and left out when
 * absent. An unknown kind reads as blank but writes back its raw text. makeSlideData gives a
 * seven-character identifier unless one is passed, and makeSlideState turns a slide with a medium
 * into one base layer keyed identifier~L, or into empty lists for blank and unknown kinds.
 */
#include <gtest/gtest.h>

#include <string>

#include "JsonSupport.h"
#include "model/SlideTrackCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::toJson;

TEST(SlideData, RequiredAndOptionalKeys) {
    const char* minimal = R"({"kind":"videoFile","identifier":"s1","name":"One","loop":true})";
    auto slide = fromJson<SlideData_v1>(minimal);
    ASSERT_TRUE(slide.ok()) << slide.error().description();
    EXPECT_EQ(slide->kind.wrappedValue(), LayerKind::videoFile);
    EXPECT_FALSE(slide->trackID || slide->mediaIdentifier || slide->scalingMode ||
                 slide->proximityBlackout || slide->inTimeTrim || slide->outTimeTrim ||
                 slide->keepStreamAlive);
    // Writing back gives the same text exactly, so absent optional fields are omitted rather than
    // written as null.
    EXPECT_EQ(toJson(*slide), minimal);

    auto nullTrack = fromJson<SlideData_v1>(
        R"({"kind":"imageFile","identifier":"s","name":"n","loop":false,"trackID":null})");
    ASSERT_TRUE(nullTrack.ok());
    // An explicit null for an optional field reads as absent.
    EXPECT_FALSE(nullTrack->trackID.has_value());

    struct Failing {
        const char* text;
        const char* path;
    };
    // The failure path is the key at fault: a missing, null or wrongly typed loop, a numeric or
    // missing kind, a missing identifier, a non-string name, and a string trim.
    const Failing failing[] = {
        {R"({"kind":"videoFile","identifier":"s","name":"n"})", "loop"},
        {R"({"kind":"videoFile","identifier":"s","name":"n","loop":null})", "loop"},
        {R"({"kind":"videoFile","identifier":"s","name":"n","loop":"yes"})", "loop"},
        {R"({"kind":3,"identifier":"s","name":"n","loop":true})", "kind"},
        {R"({"identifier":"s","name":"n","loop":true})", "kind"},
        {R"({"kind":"blank","name":"n","loop":true})", "identifier"},
        {R"({"kind":"blank","identifier":"s","name":7,"loop":true})", "name"},
        {R"({"kind":"blank","identifier":"s","name":"n","loop":true,"inTimeTrim":"1"})",
         "inTimeTrim"},
    };
    for (const auto& f : failing) {
        auto r = fromJson<SlideData_v1>(f.text);
        ASSERT_FALSE(r.ok()) << f.text;
        EXPECT_EQ(r.error().path, f.path) << f.text;
    }
}

TEST(SlideData, UnknownKindIsWrittenBackAsItCame) {
    const char* text = R"({"kind":"hologram","identifier":"s","name":"n","loop":true})";
    auto slide = fromJson<SlideData_v1>(text);
    ASSERT_TRUE(slide.ok());
    // For use, the unknown text falls back to blank, while the raw value is kept so the output
    // matches the input.
    EXPECT_EQ(slide->kind.wrappedValue(), LayerKind::blank);
    EXPECT_EQ(toJson(*slide), text);
}

TEST(SlideData, EncodesEveryFieldInOrder) {
    SlideData_v1 s;
    s.kind = LayerKind::videoStream;
    s.identifier = "id";
    s.name = "n";
    s.trackID = "t";
    s.mediaIdentifier = "m";
    s.scalingMode = "fit";
    s.loop = false;
    s.proximityBlackout = true;
    s.inTimeTrim = 1.5;
    s.outTimeTrim = -2;
    s.keepStreamAlive = false;
    // Keys come out in a fixed order, and a double with no fraction, such as outTimeTrim -2, is
    // written as -2.0.
    EXPECT_EQ(toJson(s), R"({"kind":"videoStream","identifier":"id","name":"n","trackID":"t",)"
                         R"("mediaIdentifier":"m","scalingMode":"fit","loop":false,)"
                         R"("proximityBlackout":true,"inTimeTrim":1.5,"outTimeTrim":-2.0,)"
                         R"("keepStreamAlive":false})");
    SlideData_v1 other = s;
    other.scalingMode = "fill";
    // A difference in scalingMode alone makes the two unequal.
    EXPECT_NE(s, other);
}

TEST(SlideTrackData, Coding) {
    auto empty = fromJson<SlideTrackData>(R"({"identifier":"t","name":"T","slides":[]})");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(toJson(*empty), R"({"identifier":"t","name":"T","slides":[]})");
    // slides is required even when it would be empty.
    EXPECT_FALSE(fromJson<SlideTrackData>(R"({"identifier":"t","name":"T"})").ok());
    auto badSlide = fromJson<SlideTrackData>(
        R"({"identifier":"t","name":"T","slides":[{"kind":"blank","identifier":"s","name":"n","loop":true},{"kind":"blank"}]})");
    ASSERT_FALSE(badSlide.ok());
    // An error inside a nested slide carries the array index and the key; here it is the second
    // slide's missing identifier.
    EXPECT_EQ(badSlide.error().path, "slides[1].identifier");
}

TEST(SlideData, MadeByThePlayerGetsARandomIdentifierUnlessGiven) {
    const SlideData_v1 a = makeSlideData(LayerKind::videoStream, "Stream");
    const SlideData_v1 b = makeSlideData(LayerKind::videoStream, "Stream");
    EXPECT_EQ(a.identifier.size(), 7u);
    EXPECT_NE(a.identifier, b.identifier);
    // A made slide holds its kind as an actual value, not as a fallback from unknown text.
    EXPECT_TRUE(a.kind.projectedValue.isActual());
    EXPECT_EQ(a.kind.wrappedValue(), LayerKind::videoStream);
    EXPECT_EQ(makeSlideData(LayerKind::blank, "n", "given").identifier, "given");
}

SlideData_v1 slideData(LayerKind kind, bool loop) {
    SlideData_v1 s;
    s.kind = kind;
    s.identifier = "s1";
    s.name = "Slide";
    s.loop = loop;
    return s;
}

TEST(SlideStateFromSlideData, OneBaseLayerDescribingTheMedium) {
    SlideData_v1 data = slideData(LayerKind::videoFile, false);
    data.mediaIdentifier = "clip.mov";
    data.inTimeTrim = 2;
    data.keepStreamAlive = true;
    data.scalingMode = "fill";
    data.trackID = "t";
    // The slide gets the name and one listed layer. scalingMode fill becomes fillSpace layout,
    // loop false becomes the showLastFrame ending, the trim and keep-alive values are copied, and
    // trackID does not appear in the layer record.
    const SlideState state = makeSlideState(data);
    EXPECT_EQ(state.name, "Slide");
    EXPECT_FALSE(state.baseSelection.has_value());
    ASSERT_EQ(state.bases, (base::OrderedSet<std::string>{"s1~L"}));
    ASSERT_EQ(state.base->size(), 1u);

    LayerState expected;
    expected.name = "Slide";
    expected.layout = LayerLayout::fillSpace;
    expected.kind = LayerKind::videoFile;
    expected.media = "clip.mov";
    expected.end = LayerEnding::showLastFrame;
    expected.inTimeTrim = 2;
    expected.keepStreamAlive = true;
    EXPECT_EQ(state.base->at("s1~L"), expected);

    // loop true gives the loop ending. With no mediaIdentifier the layer has no media, and a kind
    // such as info passes through to the layer.
    EXPECT_EQ(makeSlideState(slideData(LayerKind::imageFile, true)).base->at("s1~L")->end,
              LayerEnding::loop);
    EXPECT_FALSE(makeSlideState(slideData(LayerKind::imageFile, true)).base->at("s1~L")->media);
    EXPECT_EQ(makeSlideState(slideData(LayerKind::info, true)).base->at("s1~L")->kind,
              LayerKind::info);
}

TEST(SlideStateFromSlideData, BlankAndUnknownKindsGiveNoBaseLayer) {
    SlideData_v1 unknown = slideData(LayerKind::videoFile, true);
    unknown.kind = FallbackRawDefault<LayerKind>::fromRaw("hologram");
    // Both give a named slide whose lists are present but empty, so nothing is built from them.
    for (const SlideData_v1& data : {slideData(LayerKind::blank, true), unknown}) {
        const SlideState state = makeSlideState(data);
        EXPECT_EQ(state.name, "Slide");
        ASSERT_TRUE(state.bases && state.base);
        EXPECT_TRUE(state.bases->empty());
        EXPECT_TRUE(state.base->empty());
    }
}

}  // namespace
}  // namespace tolvane::model
