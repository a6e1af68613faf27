/*
 * Tests compositionState, which turns a CompositionFileData's tracks into a CompositionState. The
 * slides of all tracks are flattened in order into the item list, and each slide is recorded under
 * its identifier with one layer keyed by that identifier plus ~L. The helpers build slides whose
 * name defaults to their identifier, and data at format version 2. Further tests cover the JSON
 * and property-list coding of the file data and its equality.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "state/CompositionFileData.h"

namespace tolvane::state {
namespace {

using model::LayerKind;
using testing::fromJson;
using testing::toJson;
using testing::viaJson;
using testing::viaPlist;

// The name defaults to the identifier, so the tests can check naming without always passing one.
model::SlideData_v1 slide(const std::string& id, model::FallbackRawDefault<LayerKind> kind,
                          const std::string& name = "") {
    model::SlideData_v1 s;
    s.kind = kind;
    s.identifier = id;
    s.name = name.empty() ? id : name;
    return s;
}

CompositionFileData withTracks(std::vector<model::SlideTrackData> tracks) {
    CompositionFileData data;
    data.formatVersion = 2;
    data.tracks = std::move(tracks);
    return data;
}

// A missing slide reference shows as ? so a gap stays visible in the compared list.
std::vector<std::string> itemSlides(const model::CompositionState& state) {
    std::vector<std::string> ids;
    // Items are dereferenced unchecked, so the item list must be present.
    for (const auto& item : *state.items) {
        ids.push_back(item.slide.value_or("?"));
    }
    return ids;
}

TEST(CompositionPayload, NoTracksGiveAnEmptyItemList) {
    // Both an empty track list and default data, whose tracks are unset, must give a present but
    // empty item list and no slide map.
    for (const auto& data : {withTracks({}), CompositionFileData{}}) {
        const auto state = compositionState(data);
        ASSERT_TRUE(state.items);
        EXPECT_TRUE(state.items->empty());
        EXPECT_FALSE(state.slide);
        EXPECT_FALSE(state.overlays || state.overlay || state.cueMark || state.mediaBase);
    }
}

TEST(CompositionPayload, SlidesOfAllTracksInOrder) {
    auto video = slide("a", LayerKind::videoFile, "Intro");
    video.mediaIdentifier = "intro.mov";
    video.loop = false;
    video.inTimeTrim = 1;
    video.outTimeTrim = -2;
    video.keepStreamAlive = true;
    video.proximityBlackout = false;
    video.scalingMode = "fit";  // travels along, converts to nothing
    auto info = slide("b", LayerKind::info);
    info.loop = true;
    // The empty track t2 adds no item, so the order a, b, c shows the tracks' slides concatenated.
    const auto state = compositionState(withTracks({
        {"t1", "One", {video, info}},
        {"t2", "Empty", {}},
        {"t3", "Three", {slide("c", LayerKind::blank)}},
    }));
    EXPECT_EQ(itemSlides(state), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(state.slide);

    const model::SlideState& a = state.slide->at("a");
    EXPECT_EQ(a.name, "Intro");
    EXPECT_FALSE(a.baseSelection);
    ASSERT_TRUE(a.bases);
    EXPECT_EQ(a.bases->size(), 1u);
    // bases lists the layer keys in use, here only a~L; base maps each key to its layer record.
    EXPECT_TRUE(a.bases->contains("a~L"));
    const model::LayerState& layer = a.base->at("a~L");
    EXPECT_EQ(layer.name, "Intro");
    EXPECT_EQ(layer.layout, model::LayerLayout::fillSpace);
    EXPECT_EQ(layer.kind, LayerKind::videoFile);
    EXPECT_EQ(layer.media, "intro.mov");
    // loop false maps to showLastFrame, and for slide b loop true maps to loop.
    EXPECT_EQ(layer.end, model::LayerEnding::showLastFrame);
    EXPECT_EQ(layer.inTimeTrim, 1);
    EXPECT_EQ(layer.outTimeTrim, -2);
    EXPECT_EQ(layer.keepStreamAlive, true);
    EXPECT_EQ(layer.proximityBlackout, false);
    // Fields the slide does not set stay unset on the layer rather than taking defaults.
    EXPECT_FALSE(layer.visibleOn || layer.rectBox || layer.fillMode || layer.alpha || layer.seek ||
                 layer.volume || layer.gamma || layer.hide);

    const model::SlideState& b = state.slide->at("b");
    EXPECT_EQ(b.base->at("b~L")->kind, LayerKind::info);
    EXPECT_EQ(b.base->at("b~L")->end, model::LayerEnding::loop);
    EXPECT_FALSE(b.base->at("b~L")->media);
}

TEST(CompositionPayload, BlankAndUnknownKindsGiveNoLayer) {
    // fromRaw keeps an unrecognized kind. Like blank, it yields no layer, yet the slide is still
    // recorded with empty but present bases and base.
    const auto unknown = model::FallbackRawDefault<LayerKind>::fromRaw("hologram");
    const auto state = compositionState(
        withTracks({{"t", "T", {slide("x", LayerKind::blank), slide("y", unknown)}}}));
    for (const char* id : {"x", "y"}) {
        const model::SlideState& s = state.slide->at(id);
        EXPECT_EQ(s.name, id);
        ASSERT_TRUE(s.bases);
        ASSERT_TRUE(s.base);
        EXPECT_TRUE(s.bases->empty());
        EXPECT_TRUE(s.base->empty());
    }
}

TEST(CompositionPayload, RepeatedIdentifierMergesIntoTheFirstPosition) {
    auto first = slide("a", LayerKind::videoFile, "First");
    first.inTimeTrim = 3;
    first.mediaIdentifier = "one.mov";
    auto again = slide("a", LayerKind::imageFile, "Again");
    again.mediaIdentifier = "two.png";
    const auto state = compositionState(
        withTracks({{"t1", "", {first, slide("b", LayerKind::videoFile)}}, {"t2", "", {again}}}));
    // The repeat in t2 stays at a's first position. Its set fields overwrite the earlier ones, so
    // name, kind and media come from the later slide.
    EXPECT_EQ(itemSlides(state), (std::vector<std::string>{"a", "b"}));
    const model::SlideState& a = state.slide->at("a");
    EXPECT_EQ(a.name, "Again");
    const model::LayerState& layer = a.base->at("a~L");
    EXPECT_EQ(layer.kind, LayerKind::imageFile);
    EXPECT_EQ(layer.media, "two.png");
    EXPECT_EQ(layer.inTimeTrim, 3);  // the later slide has none: the earlier survives

    // A later blank with the same identifier empties the base list but leaves the layer record.
    const auto blanked =
        compositionState(withTracks({{"t", "", {first, slide("a", LayerKind::blank)}}}));
    // So base keeps the record of a layer that bases no longer lists.
    EXPECT_TRUE(blanked.slide->at("a")->bases->empty());
    EXPECT_TRUE(blanked.slide->at("a")->base->contains("a~L"));
}

TEST(CompositionPayload, CodingKeepsFormatVersionAndOptionalTracks) {
    auto data = withTracks({{"t1", "One", {slide("a", LayerKind::videoFile)}}});
    // A negative format version and a gamma value must survive both codings unchanged.
    data.formatVersion = -7;
    data.composition.gamma.master.white = 0.5f;
    EXPECT_EQ(viaJson(data), data);
    EXPECT_EQ(viaPlist(data), data);

    CompositionFileData bare;
    bare.formatVersion = 1;
    const auto text = toJson(bare);
    // Absent tracks are left out of the JSON entirely, and an explicit null reads back as absent.
    EXPECT_EQ(text.find("tracks"), std::string::npos);
    auto nullTracks = fromJson<CompositionFileData>(
        R"({"formatVersion":1,"composition":)" + toJson(bare.composition) + R"(,"tracks":null})");
    ASSERT_TRUE(nullTracks.ok()) << nullTracks.error().description();
    EXPECT_FALSE(nullTracks->tracks);

    // composition is required and formatVersion must be a number, so either gap fails the decode.
    EXPECT_FALSE(fromJson<CompositionFileData>(R"({"formatVersion":1})").ok());
    EXPECT_FALSE(fromJson<CompositionFileData>(R"({"formatVersion":"1","composition":)" +
                                               toJson(bare.composition) + "}")
                     .ok());
}

TEST(CompositionPayload, EqualityComparesCurveAndTracks) {
    auto a = withTracks({{"t1", "One", {slide("a", LayerKind::videoFile)}}});
    auto b = a;
    EXPECT_EQ(a, b);
    b.composition.gamma.red.black = 0.1f;
    EXPECT_NE(a, b);
    b = a;
    // Equality reaches into nested slide fields such as trackID.
    b.tracks->front().slides.front().trackID = "other";
    EXPECT_NE(a, b);
    b = a;
    // Absent tracks compare unequal to a present list.
    b.tracks.reset();
    EXPECT_NE(a, b);
    b = a;
    b.formatVersion = 3;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tolvane::state
