/*
 * Checks that each show record that travels inside screen states reads its hand-written JSON
 * literal into exactly the record built in code, and writes back the same keys and values. Each
 * builder fills its record with distinct values, so a key read into the wrong field or renamed
 * shows up as a difference. Each row comes from wireForm, which captures the name, literal, key
 * count and expected record in a closure. The single test then runs every closure under a trace
 * naming its record. No row passes a comparison, so each falls back to the record's operator==.
 */
#include <gtest/gtest.h>

#include "WireForm.h"
#include "model/CompositionState.h"
#include "model/CompositionStateCoding.h"
#include "model/LayerState.h"
#include "model/LayerStateCoding.h"
#include "model/SlideState.h"
#include "model/SlideStateCoding.h"
#include "model/SlideTrack.h"
#include "model/SlideTrackCoding.h"

namespace tolvane::model {
namespace {

using test::wireForm;

// The curve [0, 0,1,1, 0,1.25,1, 0,1,1, 0,1,1]: absolute blending, red middle raised.
GammaCurve raisedRed() {
    // Starts from a default-constructed curve, so every entry other than the two set here keeps
    // its default, and the literal's other numbers must match those defaults.
    GammaCurve curve;
    curve.blendingMode = GammaBlendingMode::absolute;
    curve.red.middle = 1.25f;
    return curve;
}

// Sets 33 fields, one for each of kFullLayer's 33 keys and the count its row passes, mostly to
// values that differ from each other, so a key decoded into a neighbouring field changes the
// result.
LayerState fullLayer() {
    LayerState s;
    s.name = "Logo";
    s.visibleOn = std::map<std::string, bool>{{"s1", true}};
    s.layout = LayerLayout::skewBox;
    s.rectBox = LayerRect{-0.25, -0.75, 0.5, 0.625};
    // The four corner points are flattened into eight numbers, x before y:
    // {0.125,0},{1,0.25},{0,1},{0.875,1} gives [0.125,0,1,0.25,0,1,0.875,1] in the literal.
    s.skewBox = LayerPlane{{0.125, 0}, {1, 0.25}, {0, 1}, {0.875, 1}};
    s.kind = LayerKind::videoStream;
    s.media = "rtsp://camera/1";
    // The literal carries this as a bare number, with no wrapper around the set value.
    s.fillMode = Inheritable<FillMode>::set(FillMode::stretchFill);
    // The two options combine into one value, which the literal holds as a single number.
    s.orient = OrientationOptions::of(
        {OrientationOptions::horizontalMirror(), OrientationOptions::rotateLeft()});
    s.blend = LayerBlending::screen;
    s.alpha = 0.75;
    s.transparent = LayerTransparency::chromaKeyGreen;
    s.blurType = BlurType::fog;
    s.blurBorder = BlurBorder::transparent;
    s.blurRadius = 3.5;
    s.temp = 0.5;
    s.tint = -0.25;
    s.saturation = 1.5;
    s.brightness = 0.125;
    s.contrast = 0.875;
    // Unlike the other fractions here, 0.3 has no exact binary form, so this key also checks that
    // the value written and read back still compares equal to the literal's.
    s.vibrance = 0.3;
    s.gamma = raisedRed();
    s.videoDelay = 40;
    s.play = LayerPlaybackDirection::backward;
    s.seek = 12.5;
    // 0.5 and 0.25 are exact in float, so widening them to double for comparison keeps them equal
    // to the literal's numbers.
    s.rate = 0.5f;
    s.volume = 0.25f;
    s.end = LayerEnding::goNextSlide;
    s.hide = LayerHiding::keepRunning;
    s.inTimeTrim = 1.5;
    s.outTimeTrim = -2.5;
    s.keepStreamAlive = true;
    s.proximityBlackout = false;
    return s;
}

// The raw string pieces join into one JSON object. Member order does not matter, because objects
// compare by key.
const char* const kFullLayer =
    R"({"name":"Logo","visibleOn":{"s1":true},"layout":2,"rectBox":[-0.25,-0.75,0.5,0.625],)"
    R"("skewBox":[0.125,0,1,0.25,0,1,0.875,1],"kind":"videoStream","media":"rtsp://camera/1",)"
    R"("fillMode":2,"orient":5,"blend":7,"alpha":0.75,"transparent":1,"blurType":1,)"
    R"("blurBorder":0,"blurRadius":3.5,"temp":0.5,"tint":-0.25,"saturation":1.5,)"
    R"("brightness":0.125,"contrast":0.875,"vibrance":0.3,"gamma":[0,0,1,1,0,1.25,1,0,1,1,0,1,1],)"
    R"("videoDelay":40,"play":-1,"seek":12.5,"rate":0.5,"volume":0.25,"end":3,"hide":2,)"
    R"("inTimeTrim":1.5,"outTimeTrim":-2.5,"keepStreamAlive":true,"proximityBlackout":false})";

// The nested layer sets only its name and media, so the row requires a layer like this to encode
// to just those two keys.
SlideState fullSlide() {
    SlideState s;
    s.name = "Intro";
    s.bases = base::OrderedSet<std::string>{"s1~L", "s2~L"};
    LayerState clip;
    clip.name = "Clip";
    clip.media = "intro.mov";
    s.base = SlideState::BaseTable{{"s1~L", clip}};
    // One entry holds no value and one holds "s2~L". The literal writes them as [null,"s2~L"].
    s.baseSelection = SlideMultiVal<std::optional<std::string>>{{{std::nullopt, "s2~L"}}};
    return s;
}

CompositionState fullComposition() {
    CompositionState s;
    // Given out of sorted order. Arrays compare position by position, so the row fails if the
    // set's encoding reorders "o2" and "o1".
    s.overlays = base::OrderedSet<std::string>{"o2", "o1"};
    // The row requires a slide item to encode as {"slide":"s1"} and a cue item as {"cue":"c1"},
    // each without the other key.
    s.items = base::OrderedSet<ItemID>{ItemID::forSlide("s1"), ItemID::forCue("c1")};
    LayerState logo;
    logo.name = "Logo";
    s.overlay = std::map<std::string, LayerState>{{"o1", logo}};
    SlideState intro;
    intro.name = "Intro";
    s.slide = CompositionState::SlideTable{{"s1", intro}};
    s.cueMark = std::map<std::string, CueMarkState>{{"c1", CueMarkState{"Cue 1"}}};
    s.mediaBase = "http://192.0.2.1:8080/media/";
    return s;
}

SlideData_v1 fullSlideData() {
    SlideData_v1 s;
    s.kind = LayerKind::videoFile;
    s.identifier = "s1";
    s.name = "Intro";
    s.trackID = "t1";
    s.mediaIdentifier = "intro.mov";
    s.scalingMode = "fit";
    s.loop = true;
    s.proximityBlackout = true;
    s.inTimeTrim = 1.5;
    s.outTimeTrim = -2.5;
    s.keepStreamAlive = false;
    return s;
}

// The nested slide sets four fields, and the literal's nested object must hold exactly those four
// keys.
SlideTrackData fullTrack() {
    SlideData_v1 still;
    still.kind = LayerKind::imageFile;
    still.identifier = "s2";
    still.name = "Still";
    still.loop = false;
    return SlideTrackData{"t1", "Main", {still}};
}

// Every key of the show records that travel inside screen states, written from their
// documented form; a renamed key or a key read into another field fails its row.
TEST(WireForm, ShowRecordsKeepTheirKeys) {
    // Building a row only captures its data; no check runs until the loop below.
    const test::WireForm forms[] = {
        wireForm("LayerState", kFullLayer, 33, fullLayer()),
        wireForm("SlideState",
                 R"({"name":"Intro","bases":["s1~L","s2~L"],)"
                 R"("base":{"s1~L":{"name":"Clip","media":"intro.mov"}},)"
                 R"("baseSelection":[null,"s2~L"]})",
                 4, fullSlide()),
        wireForm("CueMarkState", R"({"name":"Cue 1"})", 1, CueMarkState{"Cue 1"}),
        wireForm("ItemID", R"({"slide":"s1","cue":"c1"})", 2, ItemID{"s1", "c1"}),
        wireForm("CompositionState",
                 R"({"overlays":["o2","o1"],"items":[{"slide":"s1"},{"cue":"c1"}],)"
                 R"("overlay":{"o1":{"name":"Logo"}},"slide":{"s1":{"name":"Intro"}},)"
                 R"("cueMark":{"c1":{"name":"Cue 1"}},"mediaBase":"http://192.0.2.1:8080/media/"})",
                 6, fullComposition()),
        wireForm("CompositionData", R"({"gamma":[0,0,1,1,0,1.25,1,0,1,1,0,1,1]})", 1,
                 CompositionData{raisedRed()}),
        wireForm("SlideData_v1",
                 R"({"kind":"videoFile","identifier":"s1","name":"Intro","trackID":"t1",)"
                 R"("mediaIdentifier":"intro.mov","scalingMode":"fit","loop":true,)"
                 R"("proximityBlackout":true,"inTimeTrim":1.5,"outTimeTrim":-2.5,)"
                 R"("keepStreamAlive":false})",
                 11, fullSlideData()),
        wireForm("SlideTrackData",
                 R"({"identifier":"t1","name":"Main","slides":)"
                 R"([{"kind":"imageFile","identifier":"s2","name":"Still","loop":false}]})",
                 3, fullTrack()),
    };
    for (const auto& form : forms) {
        // All rows share this one test, so the trace tags every failure inside the check with the
        // record it came from.
        SCOPED_TRACE(form.record);
        // A failed ASSERT inside expectWireForm returns only from that call, so one broken row
        // ends its own checks and the loop goes on to the next.
        form.check();
    }
}

}  // namespace
}  // namespace tolvane::model
