/*
 * Tests the CompositionState record on its own: how coalesce merges a newer record into a held
 * one, how normalize then drops what the lists no longer name, and how the JSON coding reads,
 * writes and rejects records. The tests treat these as two separate steps: coalesce takes the
 * newer lists and tables without pruning, and only the following normalize makes the tables follow
 * the lists. ItemID equality and hashing are checked too, since item lists are ordered sets of
 * them.
 */
#include <gtest/gtest.h>

#include <string>

#include "JsonSupport.h"
#include "ShowFixture.h"
#include "model/CompositionStateCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::toJson;
using testing::layerNamed;
using Ids = base::OrderedSet<std::string>;
using Items = base::OrderedSet<ItemID>;

// A slide record whose only set field is its name, so after a merge or normalize a test can tell
// by name which record survived.
SlideState slideNamed(const char* name) {
    SlideState s;
    s.name = name;
    return s;
}

// An empty newer overlay list still replaces the held list of three; only normalize, reading that
// empty list, then drops all three overlay records.
TEST(CompositionState, EmptyOverlayListRemovesEveryOverlayRecord) {
    CompositionState state;
    state.overlays = Ids{"o1", "o2", "o3"};
    state.overlay = std::map<std::string, LayerState>{
        {"o1", layerNamed("1")}, {"o2", layerNamed("2")}, {"o3", layerNamed("3")}};
    CompositionState newer;
    newer.overlays = Ids{};
    state.coalesce(newer);
    EXPECT_EQ(state.overlay->size(), 3u);  // the merge itself removes nothing
    state.normalize();
    EXPECT_TRUE(state.overlays->empty());
    EXPECT_TRUE(state.overlay->empty());
}

// The newer item list replaces the held one whole, and the newer slide table is merged in even
// though no item names "x". normalize then keeps only the records for a and b and empties the cue
// mark table, since c is no longer listed. It also gives the overlay list a value while leaving
// the absent overlay table absent.
TEST(CompositionState, ItemsAreReplacedWholeAndNormalizeFollowsThem) {
    CompositionState state;
    state.items = Items{ItemID::forSlide("a"), ItemID::forCue("c"), ItemID::forSlide("b")};
    state.slide = CompositionState::SlideTable{{"a", slideNamed("A")}, {"b", slideNamed("B")}};
    state.cueMark = std::map<std::string, CueMarkState>{{"c", CueMarkState{"C"}}};

    CompositionState newer;
    newer.items = Items{ItemID::forSlide("b"), ItemID::forSlide("a")};
    newer.slide = CompositionState::SlideTable{{"x", slideNamed("X")}};
    state.coalesce(newer);
    EXPECT_EQ(state.items, newer.items);
    EXPECT_TRUE(state.slide->contains("x"));
    state.normalize();
    EXPECT_EQ(state.slide->size(), 2u);
    EXPECT_FALSE(state.slide->contains("x"));
    EXPECT_TRUE(state.cueMark->empty());
    EXPECT_FALSE(state.overlay.has_value());
    EXPECT_TRUE(state.overlays.has_value());
}

// ItemID{"s", "q"} names both a slide and a cue, and the default ItemID names neither. Neither
// counts as a slide item, so the "s" record is dropped while both items stay in the list.
TEST(CompositionState, OnlyAPlainSlideItemKeepsASlideRecord) {
    CompositionState state;
    ItemID both{"s", "q"};
    ItemID neither;
    state.items = Items{both, neither};
    state.slide = CompositionState::SlideTable{{"s", slideNamed("S")}};
    state.normalize();
    EXPECT_TRUE(state.slide->empty());
    EXPECT_EQ(state.items->size(), 2u);  // the empty item stays

    // Adding the plain slide item for "s" is what lets the same record survive the next normalize.
    state.items->insert(ItemID::forSlide("s"));
    state.slide = CompositionState::SlideTable{{"s", slideNamed("S")}};
    state.normalize();
    EXPECT_EQ(state.slide->size(), 1u);
}

// Overlay records merge field by field: the newer record sets only alpha, so the held name "O"
// stays and alpha becomes 0.8. mediaBase, which the newer record leaves unset, keeps its held
// value.
TEST(CompositionState, TablesMergeByTheirRecordsRules) {
    CompositionState state;
    LayerState held = layerNamed("O");
    held.alpha = 0.2;
    state.overlay = std::map<std::string, LayerState>{{"o", held}};
    state.mediaBase = "http:///media/";

    CompositionState newer;
    LayerState change;
    change.alpha = 0.8;
    newer.overlay = std::map<std::string, LayerState>{{"o", change}};
    newer.cueMark = std::map<std::string, CueMarkState>{};
    state.coalesce(newer);
    EXPECT_EQ(state.overlay->at("o").name, "O");
    EXPECT_EQ(state.overlay->at("o").alpha, 0.8);
    EXPECT_TRUE(state.cueMark.has_value());  // an empty newer table is taken when none is held
    EXPECT_EQ(state.mediaBase, "http:///media/");
}

// The empty record reads from "{}" and writes back as "{}". Two items equal in slide and cue are
// rejected, but items that differ only in cue are distinct.
TEST(CompositionState, Coding) {
    EXPECT_EQ(fromJson<CompositionState>("{}").value(), CompositionState{});
    EXPECT_EQ(toJson(CompositionState{}), "{}");

    EXPECT_FALSE(fromJson<CompositionState>(R"({"items":[{"slide":"a"},{"slide":"a"}]})").ok());
    auto twoItems =
        fromJson<CompositionState>(R"({"items":[{"slide":"a"},{"slide":"a","cue":"b"}]})");
    ASSERT_TRUE(twoItems.ok());
    EXPECT_EQ(twoItems->items->size(), 2u);

    // The error path points at the repeated entry itself: index 2, the second "x".
    auto repeated = fromJson<CompositionState>(R"({"overlays":["x","y","x"]})");
    ASSERT_FALSE(repeated.ok());
    EXPECT_EQ(repeated.error().path, "overlays[2]");

    const char* full = R"({"overlays":["z","a"],"items":[{"slide":"s"},{"cue":"c"},{}],)"
                       R"("overlay":{"a":{"alpha":0.5}},"slide":{"s":{"name":"S"}},)"
                       R"("cueMark":{"c":{"name":"C"}},"mediaBase":"http:///m/"})";
    auto state = fromJson<CompositionState>(full);
    ASSERT_TRUE(state.ok()) << state.error().description();
    // Writing the read record gives back the exact input text, so key order, list order and the
    // empty item {} all survive a round trip.
    EXPECT_EQ(toJson(*state), full);

    auto reordered = fromJson<CompositionState>(R"({"overlays":["a","z"]})");
    auto ordered = fromJson<CompositionState>(R"({"overlays":["z","a"]})");
    // Overlay order is part of equality: the same two identifiers in another order make unequal
    // records.
    EXPECT_NE(reordered.value(), ordered.value());

    auto badItem = fromJson<CompositionState>(R"({"items":[{"slide":1}]})");
    ASSERT_FALSE(badItem.ok());
    EXPECT_EQ(badItem.error().path, "items[0].slide");
}

// An explicit nullopt cue equals and hashes like forSlide; the same string as slide or as cue
// gives different items; an item naming neither writes as "{}".
TEST(ItemID, EqualValuesHashEqually) {
    std::hash<ItemID> h;
    EXPECT_EQ(h(ItemID{"a", std::nullopt}), h(ItemID::forSlide("a")));
    EXPECT_NE(ItemID::forSlide("a"), ItemID::forCue("a"));
    EXPECT_NE(ItemID::forSlide("a"), (ItemID{"a", "b"}));
    EXPECT_EQ(toJson(ItemID{}), "{}");
}

}  // namespace
}  // namespace tolvane::model
