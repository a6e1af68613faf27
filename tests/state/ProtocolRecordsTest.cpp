/*
 * Checks how the protocol records are coded: node and screen reports, battery state,
 * subscriptions, scan probes, multi-screen state and the recipient address record. Two builders
 * fill every field of a screen report and a node report. The tests round-trip these through JSON
 * and property lists with the support helpers. Hand-written JSON fed to fromJson then pins which
 * keys are required, which are optional, which unknown keys are skipped and which values fail. One
 * test reads the diagnostic overlay from a UserDefaults store kept in a temporary folder.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "base/ManualMainQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "state/GMultiScreenState.h"
#include "state/GNodeInfo.h"
#include "state/GScanInfo.h"
#include "state/GSubInfo.h"
#include "state/Recipient.h"

namespace tolvane::state {
namespace {

using testing::fromJson;
using testing::toJson;
using testing::viaJson;
using testing::viaPlist;

// Fills every field of a screen report, including empty and zero values such as the empty trackID,
// a seqrealm of 0 and an empty string in loadFailures, so the round trip shows that these survive
// as well.
GScreenInfo fullScreenInfo() {
    GScreenInfo s;
    s.number = 1;
    s.local = true;
    s.name = "stage#2";
    s.gamma = model::GammaCurve::neutral();
    s.mute = false;
    s.content = model::ContentMode::transparent;
    s.fillMode = model::FillMode::aspectFill;
    s.trackID = "";
    s.slideNumber = 3;
    s.seek = 1.5;
    s.playing = true;
    s.refreshRate = 59.94;
    s.size = std::vector<std::int64_t>{1920, 1080};
    s.seqclock = 12.25;
    s.seqrealm = 0;
    s.profile = "macPlayer";
    s.version = "1.0";
    s.build = "7";
    s.renderStack = "OpenGL";
    s.capabilities = 7;
    // The two modes differ in rate and in the fourth value (0 against 0x40), so the comparison
    // sees both the order of the list and each element.
    s.availableModes =
        std::vector<DisplayMode>{{1920, 1080, 60, 0, 1920, 1080}, {1280, 720, 50, 0x40, 1280, 720}};
    s.displayMode = DisplayMode{1920, 1080, 60, 0, 1920, 1080};
    s.screenBrightness = 0.5;
    s.battery = GBatteryState{80, GBatteryState::State::charging};
    s.temp = 1;
    s.vinputs = std::vector<std::string>{"B", "F", "X/usb-cam%201"};
    s.isLoading = false;
    s.loadFailures = std::vector<std::string>{"", "intro"};
    return s;
}

GNodeInfo fullNodeInfo() {
    GNodeInfo n;
    n.name = "stage";
    n.guid = "#0123456789a";
    // The second screen is default-built, so the node round trip also covers a screen report that
    // carries only its defaults.
    n.screens = {{"Mac", fullScreenInfo()}, {"Mac#2", GScreenInfo{}}};
    n.dedup = "d";
    n.appName = "Tolvane Player";
    n.appIdentifier = "org.example.player";
    n.appVersion = "1.0";
    n.appBuild = "7";
    n.http = 44188;
    n.sysName = "Linux";
    n.sysVersion = "6.1";
    n.hwName = "Board";
    return n;
}

TEST(ProtocolRecords, ReportsRoundTripThroughJsonAndPlist) {
    const GNodeInfo node = fullNodeInfo();
    EXPECT_EQ(viaJson(node), node);
    EXPECT_EQ(viaPlist(node), node);
    const GScreenInfo info = fullScreenInfo();
    EXPECT_EQ(viaJson(info), info);
    EXPECT_EQ(viaPlist(info), info);
}

// A controller built on the screen report warns on keys it does not know: a full report codes
// the record's keys and no others, in the record's order.
TEST(ProtocolRecords, AFullScreenReportCodesExactlyTheRecordsKeys) {
    const base::coding::Value encoded = encodeValue(fullScreenInfo());
    ASSERT_NE(encoded.asObject(), nullptr);
    std::string keys;
    // Joins the keys with spaces in the object's iteration order, so one string comparison checks
    // both the set of keys and their order.
    for (const auto& [key, value] : *encoded.asObject()) {
        keys += (keys.empty() ? "" : " ") + key;
    }
    EXPECT_EQ(keys,
              "number local name gamma mute content fillMode trackID slideNumber seek playing "
              "refreshRate size seqclock seqrealm profile version build renderStack capabilities "
              "availableModes displayMode screenBrightness battery temp vinputs isLoading "
              "loadFailures");
}

TEST(ProtocolRecords, RequiredAndOptionalKeys) {
    // Without screens a node report fails, and a null guid fails too, so null does not stand in
    // for a required key.
    EXPECT_FALSE(fromJson<GNodeInfo>(R"({"name":"a","guid":"b"})").ok());
    EXPECT_FALSE(fromJson<GNodeInfo>(R"({"name":"a","guid":null,"screens":{}})").ok());
    // The unknown key "extra" is skipped, and the absent http stays empty instead of taking a
    // default.
    auto node = fromJson<GNodeInfo>(R"({"name":"a","guid":"b","screens":{},"extra":1})");
    ASSERT_TRUE(node.ok());
    EXPECT_TRUE(node->screens.empty());
    EXPECT_FALSE(node->http);
    // An http value of 70000 is refused, so the port is bounded below that number.
    EXPECT_FALSE(fromJson<GNodeInfo>(R"({"name":"a","guid":"b","screens":{},"http":70000})").ok());

    // For a screen report only local is required: {} fails, while {"local":true} decodes to a
    // default-built record and encodes back to exactly that text.
    EXPECT_FALSE(fromJson<GScreenInfo>("{}").ok());
    auto info = fromJson<GScreenInfo>(R"({"local":true})");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value(), GScreenInfo{});
    EXPECT_EQ(toJson(info.value()), R"({"local":true})");
    // The size elements must be integers, so 1.5 fails the whole record.
    EXPECT_FALSE(fromJson<GScreenInfo>(R"({"local":true,"size":[1.5]})").ok());
}

TEST(ProtocolRecords, BatteryStates) {
    // State 2 decodes as full. State 4 is out of range and is refused, state may not be left out,
    // and a level written as text is refused.
    auto full = fromJson<GBatteryState>(R"({"level":100,"state":2})");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.value(), (GBatteryState{100, GBatteryState::State::full}));
    EXPECT_FALSE(fromJson<GBatteryState>(R"({"level":100,"state":4})").ok());
    EXPECT_FALSE(fromJson<GBatteryState>(R"({"level":100})").ok());
    EXPECT_FALSE(fromJson<GBatteryState>(R"({"level":"100","state":1})").ok());
}

TEST(ProtocolRecords, Subscription) {
    // Every subscription key is optional, but mediaBase must be a string when present.
    auto empty = fromJson<GSubInfo>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->defaults || empty->mediaTime || empty->mediaBase);
    EXPECT_FALSE(fromJson<GSubInfo>(R"({"mediaBase":5})").ok());

    auto sub = fromJson<GSubInfo>(
        R"({"defaults":{"retry":-1,"diagnosticOverlay":{"timeCode":true,"layoutBoxes":false}},)"
        R"("mediaTime":12.5,"mediaBase":"http:///media/"})");
    ASSERT_TRUE(sub.ok());
    ASSERT_TRUE(sub->defaults);
    EXPECT_EQ(sub->defaults->retry, -1);
    EXPECT_FALSE(sub->defaults->timeout);
    EXPECT_FALSE(sub->defaults->ndiReconnect);
    ASSERT_TRUE(sub->defaults->diagnosticOverlay);
    EXPECT_EQ(sub->defaults->diagnosticOverlay->timeCode, true);
    EXPECT_EQ(sub->defaults->diagnosticOverlay->layoutBoxes, false);
    EXPECT_FALSE(sub->defaults->diagnosticOverlay->playbackState);
    // Encoding writes only the keys that are present, nested ones too, in the order shown. Absent
    // timeout and playbackState leave no trace.
    EXPECT_EQ(toJson(sub.value()),
              R"({"defaults":{"retry":-1,"diagnosticOverlay":{"timeCode":true,)"
              R"("layoutBoxes":false}},"mediaTime":12.5,"mediaBase":"http:///media/"})");
    // A type error deep inside defaults still fails the whole subscription.
    EXPECT_FALSE(fromJson<GSubInfo>(R"({"defaults":{"timeout":"5"}})").ok());
}

TEST(ProtocolRecords, DiagnosticOverlayFromUserDefaults) {
    testing::TempFolder tmp;
    base::ManualMainQueue queue;
    base::NotificationCenter center;
    base::UserDefaults::Options o;
    o.folder = tmp.path();
    o.center = &center;
    o.mainQueue = &queue;
    o.watchForOutsideChanges = false;
    base::UserDefaults defaults(o);
    defaults.set("ShowDiagnosticTimeCode", true);
    // A time-code setting alone yields no overlay; ShowDiagnosticOverlay is what switches it on.
    EXPECT_FALSE(PlaybackDiagnosticOverlay::fromUserDefaults(defaults));
    defaults.set("ShowDiagnosticOverlay", true);
    const auto overlay = PlaybackDiagnosticOverlay::fromUserDefaults(defaults);
    ASSERT_TRUE(overlay);
    // Once the overlay is on, timeCode picks up the earlier setting, and the flags that were never
    // set read as false.
    EXPECT_EQ(overlay->timeCode, true);
    EXPECT_EQ(overlay->layoutBoxes, false);
    EXPECT_EQ(overlay->playbackState, false);
}

TEST(ProtocolRecords, ScanProbe) {
    // An empty probe encodes as {}, unknown keys are skipped on decoding, and the top level must
    // be an object.
    EXPECT_EQ(toJson(GScanInfo{}), "{}");
    auto scan = fromJson<GScanInfo>(R"({"whatever":[1],"tolvaneSource":"desk"})");
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(scan->tolvaneSource, "desk");
    EXPECT_FALSE(fromJson<GScanInfo>("[]").ok());
}

TEST(ProtocolRecords, MultiScreenState) {
    auto multi = fromJson<GMultiScreenState>(
        R"({"ids":{"node1":["Mac","Mac"],"node2":[]},"state":{"mute":true,"x":1}})");
    ASSERT_TRUE(multi.ok()) << multi.error().description();
    // The duplicate "Mac" collapses into one set entry, an empty list stays an empty set, and the
    // unknown state key x is skipped.
    EXPECT_EQ(multi->ids.at("node1"), TextSet{"Mac"});
    EXPECT_TRUE(multi->ids.at("node2").empty());
    EXPECT_EQ(multi->state.mute, true);

    const GMultiScreenState back = viaPlist(multi.value());
    EXPECT_EQ(back.ids, multi->ids);
    EXPECT_EQ(back.state, multi->state);

    // Both ids and state are required, and each ids value must be a list.
    EXPECT_FALSE(fromJson<GMultiScreenState>(R"({"state":{}})").ok());
    EXPECT_FALSE(fromJson<GMultiScreenState>(R"({"ids":{}})").ok());
    EXPECT_FALSE(fromJson<GMultiScreenState>(R"({"ids":{"n":"Mac"},"state":{}})").ok());
    auto bad = fromJson<GMultiScreenState>(R"({"ids":{},"state":{"refreshRate":"48"}})");
    ASSERT_FALSE(bad.ok());
    // A failure inside the nested state reports the dotted path to the bad key.
    EXPECT_EQ(bad.error().path, "state.refreshRate");
}

TEST(Recipient, AddressRecordLayout) {
    const Recipient r = Recipient::make({192, 168, 1, 20}, 44188);
    // The test expects the first byte 16 and the second 2, then the port big-endian: 44188 gives
    // 172 (44188 >> 8) then 156 (44188 & 0xff).
    EXPECT_EQ(r.rawValue[0], 16);
    EXPECT_EQ(r.rawValue[1], 2);
    EXPECT_EQ(r.rawValue[2], 44188 >> 8);
    EXPECT_EQ(r.rawValue[3], 44188 & 0xff);
    EXPECT_EQ(r.port(), 44188);
    EXPECT_EQ(r.host(), "192.168.1.20");
    // Bytes 8 to 15 stay zero, and the port alone is enough to make two recipients unequal.
    for (std::size_t i = 8; i < 16; ++i) {
        EXPECT_EQ(r.rawValue[i], 0);
    }
    EXPECT_EQ(Recipient::make({0, 0, 0, 0}, 0).host(), "0.0.0.0");
    EXPECT_NE(r, Recipient::make({192, 168, 1, 20}, 44189));
}

}  // namespace
}  // namespace tolvane::state
