/*
 * Checks that each state and protocol record is written to, and read back from, exactly the JSON
 * keys it is known by. Helpers build a record with its fields set, next to the text it is expected
 * to produce. The single test gives each pair to wireForm, together with the record's name and the
 * count of top-level keys in the text, then calls check on the result. Records without plain
 * equality are compared field by field, through sameOverlay, sameDefaults or a lambda.
 */
#include <gtest/gtest.h>

#include "../model/WireForm.h"
#include "ScreenStateLiteral.h"
#include "state/CompositionFileData.h"
#include "state/GBatteryState.h"
#include "state/GMultiScreenState.h"
#include "state/GNodeInfo.h"
#include "state/GScanInfo.h"
#include "state/GScreenInfo.h"
#include "state/GScreenState.h"
#include "state/GSubInfo.h"
#include "state/PlaybackDefaults.h"

namespace tolvane::state {
namespace {

using model::test::wireForm;

// Sets every GScreenInfo field so that each one has a key in kFullScreenInfo; mute is written even
// though it is false.
GScreenInfo fullScreenInfo() {
    GScreenInfo s;
    s.number = 1;
    s.local = true;
    s.name = "Stage#2";
    s.gamma = model::GammaCurve::neutral();
    s.mute = false;
    // content is written by its case name, while fillMode on the next line appears in the text as
    // the number 1.
    s.content = model::ContentMode::grayscaleTargets;
    s.fillMode = model::FillMode::aspectFill;
    s.trackID = "/id";
    s.slideNumber = 3;
    s.seek = 7.5;
    s.playing = true;
    s.refreshRate = 59.94;
    s.size = std::vector<std::int64_t>{1920, 1080};
    s.seqclock = 99.5;
    s.seqrealm = 17;
    s.profile = "macPlayer";
    s.version = "1.2";
    s.build = "345";
    s.renderStack = "OpenGL";
    s.capabilities = 7;
    // Where the last two values of a mode repeat its first two, they are left out of the text:
    // {1920,1080,60,0,1920,1080} becomes [1920,1080,60,0], while the second mode keeps all six.
    s.availableModes = std::vector<DisplayMode>{DisplayMode{1920, 1080, 60, 0, 1920, 1080},
                                                DisplayMode{3840, 2160, 60, 0, 1920, 1080}};
    // 0x40 appears in the text as 64, and the trailing 3840,2160 repeat the first pair, so only
    // four values are written.
    s.displayMode = DisplayMode{3840, 2160, 30, 0x40, 3840, 2160};
    s.screenBrightness = 0.6;
    // The battery is a nested object, and charging is written as state 1.
    s.battery = GBatteryState{80, GBatteryState::State::charging};
    s.temp = 2;
    s.vinputs = std::vector<std::string>{"B", "X/cam%201"};
    s.isLoading = true;
    s.loadFailures = std::vector<std::string>{"Clip"};
    return s;
}

// The expected text of fullScreenInfo(), with 28 top-level keys; the gamma array is what
// GammaCurve::neutral() is expected to write.
const char* const kFullScreenInfo =
    R"({"number":1,"local":true,"name":"Stage#2","gamma":[1,0,1,1,0,1,1,0,1,1,0,1,1],)"
    R"("mute":false,"content":"grayscaleTargets","fillMode":1,"trackID":"/id","slideNumber":3,)"
    R"("seek":7.5,"playing":true,"refreshRate":59.94,"size":[1920,1080],"seqclock":99.5,)"
    R"("seqrealm":17,"profile":"macPlayer","version":"1.2","build":"345",)"
    R"("renderStack":"OpenGL","capabilities":7,"availableModes":[[1920,1080,60,0],[3840,2160,60,0,1920,1080]],)"
    R"("displayMode":[3840,2160,30,64],"screenBrightness":0.6,)"
    R"("battery":{"level":80,"state":1},"temp":2,"vinputs":["B","X/cam%201"],)"
    R"("isLoading":true,"loadFailures":["Clip"]})";

GNodeInfo fullNodeInfo() {
    GNodeInfo n;
    n.name = "Stage";
    n.guid = "#0123456789a";
    // The nested screen sets only local, so its expected text is {"local":true} and no other
    // screen keys appear.
    GScreenInfo first;
    first.local = true;
    n.screens = {{"Mac", first}};
    n.dedup = "d1";
    n.appName = "Tolvane Player";
    n.appIdentifier = "org.example.player";
    n.appVersion = "1.2";
    n.appBuild = "345";
    n.http = 44188;
    n.sysName = "macOS";
    n.sysVersion = "12.3";
    n.hwName = "Box";
    return n;
}

const char* const kFullNodeInfo =
    R"({"name":"Stage","guid":"#0123456789a","screens":{"Mac":{"local":true}},"dedup":"d1",)"
    R"("appName":"Tolvane Player","appIdentifier":"org.example.player","appVersion":"1.2",)"
    R"("appBuild":"345","http":44188,"sysName":"macOS","sysVersion":"12.3","hwName":"Box"})";

PlaybackDiagnosticOverlay fullOverlay() {
    PlaybackDiagnosticOverlay o;
    o.playbackState = true;
    o.timeCode = false;
    o.currentTrack = true;
    o.currentSlide = false;
    o.nextSlideInQueue = true;
    o.vsyncRefresh = false;
    o.layoutBoxes = true;
    return o;
}

// Compares member by member; the seven members match the count of 7 given in the overlay's row.
bool sameOverlay(const PlaybackDiagnosticOverlay& a, const PlaybackDiagnosticOverlay& b) {
    return a.playbackState == b.playbackState && a.timeCode == b.timeCode &&
           a.currentTrack == b.currentTrack && a.currentSlide == b.currentSlide &&
           a.nextSlideInQueue == b.nextSlideInQueue && a.vsyncRefresh == b.vsyncRefresh &&
           a.layoutBoxes == b.layoutBoxes;
}

// retry of -1 checks that a negative value is written and read back unchanged. The overlay sets
// only timeCode, so it is written as {"timeCode":true}.
PlaybackDefaults fullDefaults() {
    PlaybackDefaults d;
    d.timeout = 30;
    d.retry = -1;
    d.ndiReconnect = 5;
    d.diagnosticOverlay = PlaybackDiagnosticOverlay{};
    d.diagnosticOverlay->timeCode = true;
    return d;
}

// Two defaults are equal only if both carry an overlay or neither does; the overlays are compared
// only when present, which guards the dereference.
bool sameDefaults(const PlaybackDefaults& a, const PlaybackDefaults& b) {
    return a.timeout == b.timeout && a.retry == b.retry && a.ndiReconnect == b.ndiReconnect &&
           a.diagnosticOverlay.has_value() == b.diagnosticOverlay.has_value() &&
           (!a.diagnosticOverlay || sameOverlay(*a.diagnosticOverlay, *b.diagnosticOverlay));
}

// Changes one composition gamma value, green.white, to 0.75; in the expected text that value
// stands tenth in the gamma array.
CompositionFileData fullPayload() {
    CompositionFileData p;
    p.formatVersion = -2;
    p.composition.gamma.green.white = 0.75f;
    p.tracks = std::vector<model::SlideTrackData>{model::SlideTrackData{"t1", "Main", {}}};
    return p;
}

// Every key of every record that crosses the wire or lands in a state file, written from the
// records' documented form; a renamed key or a key read into another field fails its row.
TEST(WireForm, ProtocolRecordsKeepTheirKeys) {
    // Only defaults.timeout is set, so the nested defaults object is written with that single key.
    GSubInfo sub;
    sub.defaults = PlaybackDefaults{};
    sub.defaults->timeout = 30;
    sub.mediaTime = 12.5;
    sub.mediaBase = "http://192.0.2.1/media/";
    GMultiScreenState multi;
    // One node id maps to a one-element TextSet, which is written as a JSON array.
    multi.ids = {{"node1", TextSet{"Mac#2"}}};
    multi.state.mute = true;

    // Each row holds the record name, the expected text, its count of top-level keys and the
    // record; rows given a comparator are compared through it.
    const model::test::WireForm forms[] = {
        wireForm("GScreenState", testing::kFullScreenStateJson, 39,
                 testing::fullScreenStateRecord()),
        wireForm("GLayerState", R"({"seek":3.5})", 1, GLayerState{3.5}),
        wireForm("GScreenInfo", kFullScreenInfo, 28, fullScreenInfo()),
        wireForm("GNodeInfo", kFullNodeInfo, 12, fullNodeInfo()),
        wireForm("GBatteryState", R"({"level":80,"state":1})", 2,
                 GBatteryState{80, GBatteryState::State::charging}),
        wireForm<GScanInfo>("GScanInfo", R"({"tolvaneSource":"desk"})", 1, GScanInfo{"desk"},
                            [](const GScanInfo& a, const GScanInfo& b) {
                                return a.tolvaneSource == b.tolvaneSource;
                            }),
        wireForm<GSubInfo>(
            "GSubInfo",
            R"({"defaults":{"timeout":30},"mediaTime":12.5,"mediaBase":"http://192.0.2.1/media/"})",
            3, sub,
            [](const GSubInfo& a, const GSubInfo& b) {
                return a.mediaTime == b.mediaTime && a.mediaBase == b.mediaBase &&
                       a.defaults.has_value() == b.defaults.has_value() &&
                       (!a.defaults || sameDefaults(*a.defaults, *b.defaults));
            }),
        wireForm<PlaybackDefaults>(
            "PlaybackDefaults",
            R"({"timeout":30,"retry":-1,"ndiReconnect":5,"diagnosticOverlay":{"timeCode":true}})",
            4, fullDefaults(), sameDefaults),
        wireForm<PlaybackDiagnosticOverlay>(
            "PlaybackDiagnosticOverlay",
            R"({"playbackState":true,"timeCode":false,"currentTrack":true,"currentSlide":false,)"
            R"("nextSlideInQueue":true,"vsyncRefresh":false,"layoutBoxes":true})",
            7, fullOverlay(), sameOverlay),
        wireForm<GMultiScreenState>(
            "GMultiScreenState", R"({"ids":{"node1":["Mac#2"]},"state":{"mute":true}})", 2, multi,
            [](const GMultiScreenState& a, const GMultiScreenState& b) {
                return a.ids == b.ids && a.state == b.state;
            }),
        wireForm("CompositionFileData",
                 R"({"formatVersion":-2,"composition":{"gamma":[1,0,1,1,0,1,1,0,1,0.75,0,1,1]},)"
                 R"("tracks":[{"identifier":"t1","name":"Main","slides":[]}]})",
                 3, fullPayload()),
    };
    // SCOPED_TRACE tags any failure inside check with the record's name.
    for (const auto& form : forms) {
        SCOPED_TRACE(form.record);
        form.check();
    }
}

}  // namespace
}  // namespace tolvane::state
