#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../model/WireForm.h"
#include "ScreenStateLiteral.h"
#include "StateTestSupport.h"
#include "state/GScreenState.h"
#include "state/SequencingRealm.h"

namespace tolvane::state {
namespace {

// A composition payload that differs only in its version, so two payloads compare equal exactly
// when their versions match and a case can tell which one survived a merge.
CompositionFileData payload(std::int64_t version) {
    CompositionFileData data;
    data.formatVersion = version;
    return data;
}

// mediaBase is the one field set, so it identifies which composition record ended up in the merged
// result.
model::CompositionState compositionNamed(const std::string& mediaBase) {
    model::CompositionState c;
    c.mediaBase = mediaBase;
    return c;
}

// Duplicate ids are not rejected: operator[] lets a later entry overwrite an earlier one.
std::map<std::string, GLayerState> layers(
    std::initializer_list<std::pair<std::string, std::optional<double>>> entries) {
    std::map<std::string, GLayerState> table;
    for (const auto& [id, seek] : entries) {
        table[id] = GLayerState{seek};
    }
    return table;
}

// held prepares the record that receives the merge, newer prepares the incoming partial record,
// and check inspects the held record after coalesce.
struct MergeCase {
    const char* name;
    std::function<void(GScreenState&)> held;
    std::function<void(GScreenState&)> newer;
    std::function<void(const GScreenState&)> check;
};

TEST(GScreenStateMerge, Rules) {
    const std::vector<MergeCase> cases = {
        {"new payload clears slide number and seek, takes the new slide number",
         [](auto& h) {
             h.slideNumber = 1;
             h.seek = 12.5;
         },
         [](auto& n) {
             // The new payload resets the slide position first and then applies the newer slide
             // number, so 1 becomes 3 while the held seek of 12.5 is dropped.
             n.composition = payload(1);
             n.slideNumber = 3;
         },
         [](const auto& r) {
             EXPECT_EQ(r.slideNumber, 3);
             EXPECT_FALSE(r.seek);
             EXPECT_EQ(r.composition, payload(1));
         }},
        {"new payload alone leaves neither slide number nor seek",
         [](auto& h) {
             h.slideNumber = 1;
             h.seek = 12.5;
             // trackID is not part of the position reset and has to survive it.
             h.trackID = "t";
         },
         [](auto& n) { n.composition = payload(2); },
         [](const auto& r) {
             EXPECT_FALSE(r.slideNumber);
             EXPECT_FALSE(r.seek);
             EXPECT_EQ(r.trackID, "t");
         }},
        {"new slide number clears the held seek",
         [](auto& h) {
             h.slideNumber = 1;
             h.seek = 12.5;
         },
         [](auto& n) { n.slideNumber = 2; },
         [](const auto& r) {
             EXPECT_EQ(r.slideNumber, 2);
             EXPECT_FALSE(r.seek);
         }},
        {"new slide number with its own seek keeps that seek",
         [](auto& h) {
             h.slideNumber = 1;
             h.seek = 12.5;
         },
         [](auto& n) {
             n.slideNumber = 2;
             n.seek = 4;
         },
         [](const auto& r) {
             EXPECT_EQ(r.slideNumber, 2);
             EXPECT_EQ(r.seek, 4);
         }},
        {"a seek alone keeps the slide number",
         [](auto& h) {
             h.slideNumber = 1;
             h.seek = 12.5;
         },
         [](auto& n) { n.seek = 4; },
         [](const auto& r) {
             EXPECT_EQ(r.slideNumber, 1);
             EXPECT_EQ(r.seek, 4);
         }},
        {"payload beside a held composition record keeps the held payload but still clears",
         [](auto& h) {
             // A held composition record blocks the newer payload, so payload(1) stays, yet
             // slideNumber 5 and seek 1 are still cleared.
             h.compstate = compositionNamed("a");
             h.composition = payload(1);
             h.slideNumber = 5;
             h.seek = 1;
         },
         [](auto& n) { n.composition = payload(9); },
         [](const auto& r) {
             EXPECT_EQ(r.composition, payload(1));
             EXPECT_FALSE(r.slideNumber);
             EXPECT_FALSE(r.seek);
         }},
        {"a composition record and a payload in one newer record: the record wins", [](auto&) {},
         [](auto& n) {
             // When both are present in one newer record, the payload is discarded rather than
             // stored beside the composition record.
             n.compstate = compositionNamed("a");
             n.composition = payload(9);
         },
         [](const auto& r) {
             EXPECT_EQ(r.compstate, compositionNamed("a"));
             EXPECT_FALSE(r.composition);
         }},
        {"composition records merge by their own rule",
         [](auto& h) {
             h.compstate = compositionNamed("a");
             // items is set only on the held side; the newer record leaves it unset, so the merge
             // must keep it field by field instead of replacing the whole record.
             h.compstate->items.emplace();
         },
         [](auto& n) { n.compstate = compositionNamed("b"); },
         [](const auto& r) {
             ASSERT_TRUE(r.compstate);
             EXPECT_EQ(r.compstate->mediaBase, "b");
             EXPECT_TRUE(r.compstate->items);  // kept: the newer record did not name it
         }},
        {"layer entries are replaced one by one, other entries stay",
         [](auto& h) {
             // Layer tables merge by key: A is replaced by 1.0, and B, which the newer record
             // lacks, keeps 2.0.
             h.layers = layers({{"A", 5.0}, {"B", 2.0}});
         },
         [](auto& n) {
             n.layers = layers({{"A", 1.0}});
         },
         [](const auto& r) {
             EXPECT_EQ(r.layers, layers({{"A", 1.0}, {"B", 2.0}}));
         }},
        {"an entry without seek replaces a held seek",
         [](auto& h) {
             h.layers = layers({{"A", 5.0}});
         },
         [](auto& n) {
             // An entry without a seek replaces the held entry whole; the held seek of 5.0 is not
             // merged into it.
             n.layers = layers({{"A", std::nullopt}});
         },
         [](const auto& r) {
             EXPECT_EQ(r.layers, layers({{"A", std::nullopt}}));
         }},
        {"a layer table is taken whole when none is held", [](auto&) {},
         [](auto& n) {
             n.layers = layers({{"A", 1.0}});
         },
         [](const auto& r) {
             EXPECT_EQ(r.layers, layers({{"A", 1.0}}));
         }},
        {"one-shot commands accumulate", [](auto& h) { h.run = TextSet{"/clearCacheAndReload"}; },
         [](auto& n) { n.run = TextSet{"/continueLoading"}; },
         [](const auto& r) {
             // run is a set, so merging gives the union of held and newer commands rather than a
             // replacement.
             EXPECT_EQ(r.run, (TextSet{"/clearCacheAndReload", "/continueLoading"}));
         }},
        {"a record without commands keeps the held ones",
         [](auto& h) { h.run = TextSet{"/clearCacheAndReload"}; }, [](auto& n) { n.mute = true; },
         [](const auto& r) { EXPECT_EQ(r.run, TextSet{"/clearCacheAndReload"}); }},
        {"plain fields replaced when present, kept when absent",
         [](auto& h) {
             // Scalar fields follow the plain rule: present in newer replaces, absent keeps, and
             // absent in held takes the newer value.
             h.temp = 1;
             h.tint = 2;
             h.mute = false;
             h.satbase = "base";
             h.seqrealm = 7;
             h.fillMode = model::FillMode::aspectFill;
         },
         [](auto& n) {
             n.tint = 3;
             n.mute = true;
             n.seqrealm = 8;
             n.displayMode = DisplayMode{1920, 1080, 60, 0, 1920, 1080};
         },
         [](const auto& r) {
             EXPECT_EQ(r.temp, 1);
             EXPECT_EQ(r.tint, 3);
             EXPECT_EQ(r.mute, true);
             EXPECT_EQ(r.satbase, "base");
             EXPECT_EQ(r.seqrealm, 8);
             EXPECT_EQ(r.fillMode, model::FillMode::aspectFill);
             EXPECT_EQ(r.displayMode, (DisplayMode{1920, 1080, 60, 0, 1920, 1080}));
         }},
    };
    // Each case runs twice: once merging a newer record passed by const reference, and once
    // merging a moved-from newer record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GScreenState held;
        c.held(held);
        GScreenState newer;
        c.newer(newer);
        // The copy lets the check below prove that a merge by const reference leaves its argument
        // untouched.
        const GScreenState newerCopy = newer;
        held.coalesce(newer);
        c.check(held);
        EXPECT_EQ(newer, newerCopy);  // the newer record is not changed

        // The held setup is replayed on a fresh record. Merging a moved newer record must then
        // give the same result as the const-reference path, so the two overloads cannot drift
        // apart.
        GScreenState heldGivenUp;
        c.held(heldGivenUp);
        heldGivenUp.coalesce(std::move(newer));
        EXPECT_EQ(heldGivenUp, held);  // a newer record given up merges the same
    }
}

// The merge depends on order: after the first merge gives held a composition record, a later
// payload-only record is refused.
TEST(GScreenStateMerge, PayloadTakenOnlyUntilACompositionRecordIsHeld) {
    GScreenState held;
    GScreenState first;
    first.compstate = compositionNamed("a");
    held.coalesce(first);
    GScreenState second;
    second.composition = payload(4);
    held.coalesce(second);
    EXPECT_FALSE(held.composition);
}

// Merging into a default-constructed record has to reproduce the newer record exactly, including
// the layer table and run set taken whole.
TEST(GScreenStateMerge, MergingIntoTheEmptyRecordGivesTheNewerRecord) {
    GScreenState newer;
    newer.gamma = model::GammaCurve::neutral();
    newer.compstate = compositionNamed("x");
    newer.slideNumber = 2;
    newer.layers = layers({{"A", 1.0}});
    newer.run = TextSet{"/continueLoading"};
    GScreenState held;
    held.coalesce(newer);
    EXPECT_EQ(held, newer);
}

// Two calls return equal records, so the realm is drawn once per process and not once per call.
// Clearing that realm must leave a record equal to the empty one.
TEST(GScreenState, DefaultCarriesTheProcessRealmOnly) {
    const GScreenState a = GScreenState::makeDefault();
    const GScreenState b = GScreenState::makeDefault();
    ASSERT_TRUE(a.seqrealm);
    EXPECT_GE(*a.seqrealm, 1);
    EXPECT_LE(*a.seqrealm, 99998);
    EXPECT_EQ(a, b);
    GScreenState withoutRealm = a;
    withoutRealm.seqrealm.reset();
    EXPECT_EQ(withoutRealm, GScreenState{});
}

// 0.0 equals -0.0 as IEEE numbers do. A NaN seek makes two records unequal even when copied from
// each other. Display modes compare equal when ioFlags differ as 0x1 against 0x2, but not as 0x1
// against 0x40. run compares as an unordered set.
TEST(GScreenState, EqualityIsFieldwiseWithIeeeNumbersAndModeEquality) {
    GScreenState a;
    GScreenState b;
    EXPECT_EQ(a, b);
    a.seek = 0.0;
    EXPECT_NE(a, b);  // present and absent differ
    b.seek = -0.0;
    EXPECT_EQ(a, b);
    a.seek = std::nan("");
    b.seek = a.seek;
    EXPECT_NE(a, b);  // NaN equals nothing
    a.seek.reset();
    b.seek.reset();
    a.displayMode = DisplayMode{1, 2, 60, 0x1, 3, 4};
    b.displayMode = DisplayMode{1, 2, 60, 0x2, 3, 4};
    EXPECT_EQ(a, b);
    b.displayMode->ioFlags = 0x40;
    EXPECT_NE(a, b);
    a.displayMode.reset();
    b.displayMode.reset();
    a.run = TextSet{"x", "y"};
    b.run = TextSet{"y", "x"};
    EXPECT_EQ(a, b);
}

TEST(SequencingRealm, DrawIsInRangeAndRejectsTheBiasedLowBand) {
    // 2^64 mod 99998 is 71012: products whose low half is below it are drawn again.
    // 184471130159699 × 99998 is 2^64 + 28986: low half below 71012, so it is drawn again
    // although its high half (1) is in range.
    std::vector<std::uint64_t> values = {0, 184471130159699ULL, 12345, 7};
    std::size_t next = 0;
    // Trace: 0 is rejected because its product is 0. The second value is rejected as the comment
    // above explains. 12345 × 99998 = 1,234,475,310 has high half 0 and a low half above 71012, so
    // it is accepted and gives 0 + 1 = 1 after three draws.
    EXPECT_EQ(drawSequencingRealm([&] { return values[next++]; }), 1);
    EXPECT_EQ(next, 3u);
    // The largest 64-bit input yields high half 99997, so the result 99998 is the top of the
    // range.
    EXPECT_EQ(drawSequencingRealm([] { return ~std::uint64_t{0}; }), 99998);
    const auto realm = sequencingRealm();
    EXPECT_GE(realm, 1);
    EXPECT_LE(realm, 99998);
    EXPECT_EQ(sequencingRealm(), realm);
}

// Each plain field on its own: a newer record holding only that field replaces it in a held
// record that has every field, leaves every other field as it was, and gives it to a held
// record that lacks it. Compared through the encoded form, so no field can hide.
TEST(GScreenStateMerge, EveryPlainFieldIsTakenAloneFromTheNewerRecord) {
    // One field key and a JSON value for it that must differ from the value in the full fixture.
    struct Field {
        const char* key;
        const char* newer;  // JSON, unlike the held value
    };
    const Field fields[] = {
        {"gamma", "[1,0,1,1,0,1,1,0,1,1,0,1,1]"},
        {"content", R"("grayscaleTargets")"},
        {"layout", "1"},
        {"margins", "[0.5]"},
        {"skew", "[0,0,1,0,0,1,0.5,0.5]"},
        {"fillMode", "0"},
        {"orient", "2"},
        {"slice", "0"},
        {"grid", R"({"rows":1,"cols":4,"hGap":0,"vGap":0})"},
        {"gridPos", "7"},
        {"temp", "0.75"},
        {"tint", "0.25"},
        {"saturation", "0.5"},
        {"brightness", "-0.5"},
        {"contrast", "1.25"},
        {"vibrance", "-0.3"},
        {"videoDelay", "120"},
        {"blurRadius", "2.5"},
        {"blurType", "0"},
        {"blurBorder", "1"},
        {"mute", "false"},
        {"refreshRate", R"("auto")"},
        {"displayMode", "[1920,1080,50,0]"},
        {"screenBrightness", "0.2"},
        {"screenBrightnessApply", "false"},
        {"autoDim", "true"},
        {"playing", "false"},
        {"trackID", R"("/blank")"},
        {"slideNumber", "5"},
        {"screenID", R"("right")"},
        {"seek", "30.5"},
        {"satbase", R"("Backup")"},
        {"satname", R"("Wing")"},
        {"seqclock", "99.25"},
        {"seqrealm", "12"},
    };
    // All but the four merged by rules of their own: compstate, composition, layers, run.
    ASSERT_EQ(std::size(fields), 35u);

    // The full fixture is encoded once; every field is checked against this same held form.
    const GScreenState full = testing::fullScreenStateRecord();
    const base::coding::Value heldForm = base::coding::encode(full);
    for (const auto& field : fields) {
        SCOPED_TRACE(field.key);
        const auto newerValue = base::coding::parseJson(field.newer);
        ASSERT_TRUE(newerValue.ok());
        // Builds a record whose only key is the field under test, for example {"temp":0.75}.
        auto newer = testing::fromJson<GScreenState>(std::string("{\"") + field.key +
                                                     "\":" + field.newer + "}");
        ASSERT_TRUE(newer.ok()) << newer.error().description();
        // The newer record must encode to exactly one key, so defaults filling in other fields
        // could not mask a merge error.
        ASSERT_EQ(base::coding::encode(*newer).asObject()->size(), 1u);
        // If the newer value equaled the held one, a missing replacement would pass unnoticed.
        ASSERT_NE(*heldForm.asObject()->find(field.key), *newerValue);

        base::coding::Object expected;
        for (const auto& [key, value] : *heldForm.asObject()) {
            // A new slide number leaves no position behind.
            if (std::string_view(field.key) == "slideNumber" && key == "seek") {
                continue;
            }
            // The expected form is the held form with only this key swapped for the newer value.
            expected.set(key, key == field.key ? *newerValue : value);
        }
        GScreenState held = full;
        held.coalesce(*newer);
        EXPECT_EQ(model::test::jsonDifferences(base::coding::Value::object(expected),
                                               base::coding::encode(held)),
                  std::vector<std::string>{});

        // A field missing from the held record is taken as is, so merging into an empty record
        // gives the newer record back.
        GScreenState empty;
        empty.coalesce(*newer);
        EXPECT_EQ(empty, *newer);
    }
}

}  // namespace
}  // namespace tolvane::state
