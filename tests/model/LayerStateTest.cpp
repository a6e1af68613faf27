/*
 * Tests LayerState's JSON coding and its coalesce merge. Decoding tolerates unknown enum values
 * and short or long coordinate lists by falling back to fill-in values. A value of the wrong JSON
 * type, however, fails the whole record, with a path naming where it failed. Encoding writes only
 * present fields, in the record's field order, and coalesce lets the present fields of a newer
 * record replace those of the current one.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "JsonSupport.h"
#include "model/LayerStateCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::toJson;

TEST(LayerStateCoding, EmptyAndSingleFieldRecords) {
    auto empty = fromJson<LayerState>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, LayerState{});
    // Every field is optional, so a default record writes no keys at all.
    EXPECT_EQ(toJson(LayerState{}), "{}");

    LayerState named;
    named.name = "Intro";
    EXPECT_EQ(toJson(named), R"({"name":"Intro"})");

    // A null value reads as absent, and unknown keys are skipped however deeply nested they are.
    auto nullAlpha = fromJson<LayerState>(R"({"alpha":null,"unknownKey":{"deep":[1]}})");
    ASSERT_TRUE(nullAlpha.ok());
    EXPECT_FALSE(nullAlpha->alpha.has_value());
}

TEST(LayerStateCoding, TolerantFieldsDecodeToDefaultsAndFillIns) {
    struct Case {
        const char* text;
        LayerState expected;
    };
    auto with = [](auto setter) {
        LayerState s;
        setter(s);
        return s;
    };
    // Unknown enum values fall back: an unknown kind string to blank, blend 99 to normal, play 5
    // to forward, end 4 to loop, and fill modes -1 and 7 to inherited. Short coordinate lists are
    // filled in, so [0.1] gives {0.1, -0.5, 0.5, 0.5}, and a fifth rectBox number is dropped. A
    // whole-valued real such as 40.0 is accepted for videoDelay.
    const Case cases[] = {
        {R"({"kind":"hologram"})", with([](LayerState& s) { s.kind = LayerKind::blank; })},
        {R"({"blend":99})", with([](LayerState& s) { s.blend = LayerBlending::normal; })},
        {R"({"play":-1})", with([](LayerState& s) { s.play = LayerPlaybackDirection::backward; })},
        {R"({"play":5})", with([](LayerState& s) { s.play = LayerPlaybackDirection::forward; })},
        {R"({"end":3})", with([](LayerState& s) { s.end = LayerEnding::goNextSlide; })},
        {R"({"end":4})", with([](LayerState& s) { s.end = LayerEnding::loop; })},
        {R"({"fillMode":-1})",
         with([](LayerState& s) { s.fillMode = Inheritable<FillMode>::inherited(); })},
        {R"({"fillMode":7})",
         with([](LayerState& s) { s.fillMode = Inheritable<FillMode>::inherited(); })},
        {R"({"rectBox":[0.1]})", with([](LayerState& s) {
             s.rectBox = LayerRect{0.1, -0.5, 0.5, 0.5};
         })},
        {R"({"rectBox":[]})", with([](LayerState& s) { s.rectBox = LayerRect{}; })},
        {R"({"rectBox":[1,2,3,4,5]})", with([](LayerState& s) {
             s.rectBox = LayerRect{1, 2, 3, 4};
         })},
        {R"({"skewBox":[]})", with([](LayerState& s) { s.skewBox = LayerPlane{}; })},
        {R"({"skewBox":[0.1,0.2,0.9]})", with([](LayerState& s) {
             s.skewBox = LayerPlane{{0.1, 0.2}, {0.9, 0}, {0, 1}, {1, 1}};
         })},
        {R"({"videoDelay":40.0})", with([](LayerState& s) { s.videoDelay = 40; })},
    };
    for (const auto& c : cases) {
        auto r = fromJson<LayerState>(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().description();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

TEST(LayerStateCoding, AFieldOfTheWrongKindFailsTheRecordAndNamesIt) {
    struct Case {
        const char* text;
        const char* path;
    };
    // The path points at the offending element: the third skewBox number, the fifth rectBox entry
    // (extras must still be numbers although they are dropped), or the s1 key of visibleOn. A
    // fractional or too-large videoDelay, a rate beyond 32-bit range, a numeric kind and a string
    // fillMode all fail. Gamma [1,0,1] fails at index 3, where the fourth number is missing, and a
    // top-level array fails with an empty path.
    const Case cases[] = {
        {R"({"alpha":"half"})", "alpha"},
        {R"({"name":3})", "name"},
        {R"({"rectBox":{"top":1}})", "rectBox"},
        {R"({"skewBox":[0,0,"1"]})", "skewBox[2]"},
        {R"({"rectBox":[0,0,0,0,"extra"]})", "rectBox[4]"},
        {R"({"visibleOn":{"s1":"yes"}})", "visibleOn.s1"},
        {R"({"videoDelay":2.5})", "videoDelay"},
        {R"({"videoDelay":1e30})", "videoDelay"},
        {R"({"kind":1})", "kind"},
        {R"({"fillMode":"fit"})", "fillMode"},
        {R"({"keepStreamAlive":1})", "keepStreamAlive"},
        {R"({"rate":1e300})", "rate"},
        {R"({"gamma":[1,0,1]})", "gamma[3]"},
        {R"([])", ""},
    };
    for (const auto& c : cases) {
        auto r = fromJson<LayerState>(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text << ": " << r.error().description();
    }
}

// Fields are set out of order to show that output follows field order rather than assignment
// order; visibleOn keys come out sorted, and an inherited fill mode is written as -1.
TEST(LayerStateCoding, EncodesPresentFieldsInFieldOrder) {
    LayerState s;
    s.proximityBlackout = true;
    s.seek = 2.5;
    s.name = "L";
    s.fillMode = Inheritable<FillMode>::inherited();
    s.kind = LayerKind::videoFile;
    s.visibleOn = std::map<std::string, bool>{{"b", false}, {"a", true}};
    s.rate = 0.9f;
    EXPECT_EQ(toJson(s), R"({"name":"L","visibleOn":{"a":true,"b":false},"kind":"videoFile",)"
                         R"("fillMode":-1,"seek":2.5,"rate":0.9,"proximityBlackout":true})");
}

TEST(LayerStateMerge, PresentFieldsReplaceAbsentOnesKeep) {
    LayerState current;
    current.name = "A";
    current.alpha = 0.5;
    current.fillMode = Inheritable<FillMode>::set(FillMode::aspectFill);
    current.keepStreamAlive = true;
    current.gamma = GammaCurve::neutral();

    LayerState newer;
    newer.alpha = 1.0;
    newer.fillMode = Inheritable<FillMode>::inherited();
    newer.keepStreamAlive = false;
    GammaCurve g;
    g.red.black = 0.2f;
    newer.gamma = g;

    // Only fields present in newer replace: alpha, fillMode (even when set to inherited),
    // keepStreamAlive false and gamma take over, while name, absent in newer, stays "A".
    current.coalesce(newer);
    EXPECT_EQ(current.name, "A");
    EXPECT_EQ(current.alpha, 1.0);
    EXPECT_EQ(current.fillMode, Inheritable<FillMode>::inherited());
    EXPECT_EQ(current.keepStreamAlive, false);
    EXPECT_EQ(current.gamma, g);

    const LayerState before = current;
    // Merging an empty record changes nothing.
    current.coalesce(LayerState{});
    EXPECT_EQ(current, before);
}

// coalesce ignores seek in the newer record whether or not the current record has one, yet seek
// still counts for equality.
TEST(LayerStateMerge, SeekIsCarriedButNeverTakenOver) {
    LayerState current;
    current.name = "A";
    LayerState newer;
    newer.seek = 12.5;
    const LayerState before = current;
    current.coalesce(newer);
    EXPECT_EQ(current, before);

    current.seek = 1.0;
    current.coalesce(newer);
    EXPECT_EQ(current.seek, 1.0);

    LayerState a;
    LayerState b;
    b.seek = 3;
    EXPECT_NE(a, b);  // seek still takes part in equality
}

TEST(LayerStateMerge, VisibleOnMergesPerSlide) {
    using Table = std::map<std::string, bool>;
    struct Case {
        std::optional<Table> current;
        std::optional<Table> newer;
        std::optional<Table> expected;
    };
    // visibleOn merges key by key: new keys are added and existing keys overwritten. An empty or
    // absent newer table leaves the current one as it was, and an empty newer table over an absent
    // current one becomes the current table.
    const Case cases[] = {
        {Table{{"A", true}}, Table{{"B", false}}, Table{{"A", true}, {"B", false}}},
        {Table{{"A", true}}, Table{{"A", false}}, Table{{"A", false}}},
        {Table{{"A", true}}, Table{}, Table{{"A", true}}},
        {Table{{"A", true}}, std::nullopt, Table{{"A", true}}},
        {std::nullopt, Table{}, Table{}},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        LayerState current;
        current.visibleOn = c.current;
        LayerState newer;
        newer.visibleOn = c.newer;
        current.coalesce(newer);
        EXPECT_EQ(current.visibleOn, c.expected);
    }
}

}  // namespace
}  // namespace tolvane::model
