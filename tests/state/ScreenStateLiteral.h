/*
 * Pairs a JSON text carrying all 39 screen-state keys with a GScreenState built by hand to match
 * it. Decoding tests can compare the two, and merge tests can start from a held record in which
 * every field is set. The record is rebuilt on each call, so callers may change their copy freely.
 */
#pragma once

#include <map>
#include <string>

#include "state/GScreenState.h"

namespace tolvane::state::testing {

// A screen state with every one of its 39 keys, as a controller writes it.
inline constexpr const char* kFullScreenStateJson =
    R"({"gamma":[0,0,1,1,0,1.25,1,0,1,1,0,1,1],"content":"colorTargets",)"
    R"("compstate":{"items":[{"slide":"s1"}],"mediaBase":"http://192.0.2.1/media/"},)"
    R"("composition":{"formatVersion":3,"composition":{"gamma":[1,0,1,1,0,1,1,0,1,1,0,1,1]}},)"
    R"("layout":2,"margins":[0.1,0.2,0.3,0.4],"skew":[0.1,0,0.9,0,0,1,1,1],"fillMode":2,)"
    R"("orient":5,"slice":1,"grid":{"rows":2,"cols":3,"hGap":0.1,"vGap":0.05},"gridPos":4,)"
    R"("temp":0.5,"tint":-0.25,"saturation":1.5,"brightness":0.125,"contrast":0.75,)"
    R"("vibrance":0.3,"videoDelay":40,"blurRadius":12.5,"blurType":1,"blurBorder":0,)"
    R"("mute":true,"refreshRate":"29.97","displayMode":[3840,2160,59.94,64,1920,1080],)"
    R"("screenBrightness":0.8,"screenBrightnessApply":true,"autoDim":false,"playing":true,)"
    R"("trackID":"t1","slideNumber":2,"screenID":"left","seek":12.25,)"
    R"("layers":{"s1~L":{"seek":3.5}},"satbase":"Main","satname":"Stage","seqclock":1234.5,)"
    R"("seqrealm":4711,"run":["/continueLoading"]})";

// The record that kFullScreenStateJson describes, field by field.
inline GScreenState fullScreenStateRecord() {
    GScreenState s;
    // Starts from the neutral curve and changes only the blending mode and the red middle value,
    // the two places where the JSON gamma array differs from the array nested under composition.
    s.gamma = model::GammaCurve::neutral();
    s.gamma->blendingMode = model::GammaBlendingMode::absolute;
    s.gamma->red.middle = 1.25f;
    s.content = model::ContentMode::colorTargets;
    s.compstate.emplace();
    // A single slide item, which the JSON writes as {"slide":"s1"}.
    s.compstate->items = base::OrderedSet<model::ItemID>{model::ItemID::forSlide("s1")};
    s.compstate->mediaBase = "http://192.0.2.1/media/";
    // Only formatVersion is set here; the payload keeps its other members at their defaults.
    s.composition.emplace();
    s.composition->formatVersion = 3;
    s.layout = CanvasLayout::skewBox;
    s.margins = PlayerMargin{0.1, 0.2, 0.3, 0.4};
    s.skew = model::LayerPlane{{0.1, 0}, {0.9, 0}, {0, 1}, {1, 1}};
    s.fillMode = model::FillMode::stretchFill;
    // Two orientation options combined; the JSON writes the combination as one number.
    s.orient = model::OrientationOptions::of(
        {model::OrientationOptions::horizontalMirror(), model::OrientationOptions::rotateLeft()});
    s.slice = ScreenSlicing::grid;
    s.grid = SliceGrid{2, 3, 0.1, 0.05};
    s.gridPos = 4;
    s.temp = 0.5;
    s.tint = -0.25;
    s.saturation = 1.5;
    s.brightness = 0.125;
    s.contrast = 0.75;
    s.vibrance = 0.3;
    s.videoDelay = 40;
    s.blurRadius = 12.5;
    s.blurType = model::BlurType_v1::fog;
    s.blurBorder = model::BlurBorder::transparent;
    s.mute = true;
    s.refreshRate = RefreshRate::fps29_97;
    // 0x40 is the decimal 64 at the fourth position of the JSON displayMode array.
    s.displayMode = DisplayMode{3840, 2160, 59.94, 0x40, 1920, 1080};
    s.screenBrightness = 0.8;
    s.screenBrightnessApply = true;
    s.autoDim = false;
    s.playing = true;
    s.trackID = "t1";
    s.slideNumber = 2;
    s.screenID = "left";
    s.seek = 12.25;
    // One layer entry, keyed by the composite id string, that holds only a seek position.
    s.layers = std::map<std::string, GLayerState>{{"s1~L", GLayerState{3.5}}};
    s.satbase = "Main";
    s.satname = "Stage";
    s.seqclock = 1234.5;
    s.seqrealm = 4711;
    s.run = TextSet{"/continueLoading"};
    return s;
}

}  // namespace tolvane::state::testing
