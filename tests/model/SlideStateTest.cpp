/*
 * Tests the slide record on its own. normalize trims the layer table to the listed IDs, and
 * coalesce replaces the list and the selection as wholes while merging layer records entry by
 * entry. The JSON coding reads, writes and rejects records, reporting the path of the first bad
 * value. A short test checks the same merge and coding rules for the cue mark record.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "JsonSupport.h"
#include "ShowFixture.h"
#include "model/SlideStateCoding.h"

namespace tolvane::model {
namespace {

using test::fromJson;
using test::toJson;
using testing::layerNamed;
using Selection = SlideMultiVal<std::optional<std::string>>;

TEST(SlideState, NormalizeKeepsOnlyListedBaseRecords) {
    SlideState s;
    s.bases = base::OrderedSet<std::string>{"a", "b"};
    s.base = SlideState::BaseTable{
        {"a", layerNamed("A")}, {"b", layerNamed("B")}, {"c", layerNamed("C")}};
    // c is not in bases, so normalize drops its record, while a and b stay.
    s.normalize();
    ASSERT_TRUE(s.base.has_value());
    EXPECT_EQ(s.base->size(), 2u);
    EXPECT_FALSE(s.base->contains("c"));

    SlideState noBases;
    noBases.base = SlideState::BaseTable{{"a", layerNamed("A")}};
    // With no list, normalize supplies an empty one, which then lists nothing, so a's entry goes
    // as well.
    noBases.normalize();
    ASSERT_TRUE(noBases.bases.has_value());
    EXPECT_TRUE(noBases.bases->empty());
    EXPECT_TRUE(noBases.base->empty());

    SlideState nothing;
    nothing.normalize();
    EXPECT_TRUE(nothing.bases.has_value());
    EXPECT_FALSE(nothing.base.has_value());  // an absent table stays absent
}

TEST(SlideState, MergeReplacesListsAndMergesBaseRecords) {
    SlideState current;
    current.name = "S";
    current.bases = base::OrderedSet<std::string>{"a", "b"};
    LayerState a = layerNamed("A");
    a.alpha = 0.5;
    current.base = SlideState::BaseTable{{"a", a}};
    current.baseSelection = Selection{{{std::nullopt, "a"}}};

    SlideState newer;
    LayerState aChange;
    aChange.alpha = 1.0;
    newer.base = SlideState::BaseTable{{"a", aChange}, {"c", layerNamed("C")}};
    // newer has no name, list or selection, so current keeps its own. The a entry is merged into
    // the existing record, which keeps name A while alpha becomes 1.0. c was absent before and is
    // added.
    current.coalesce(newer);

    EXPECT_EQ(current.name, "S");
    EXPECT_EQ(current.bases, (base::OrderedSet<std::string>{"a", "b"}));
    EXPECT_EQ(current.baseSelection, (Selection{{{std::nullopt, "a"}}}));
    EXPECT_EQ(current.base->at("a")->name, "A");
    EXPECT_EQ(current.base->at("a")->alpha, 1.0);
    EXPECT_EQ(current.base->at("c")->name, "C");

    SlideState replace;
    replace.bases = base::OrderedSet<std::string>{"b", "a"};
    replace.baseSelection = Selection{{{"p1", "b"}}};
    // A given list or selection replaces the old one whole rather than merging into it.
    current.coalesce(replace);
    EXPECT_EQ(current.bases, (base::OrderedSet<std::string>{"b", "a"}));
    EXPECT_EQ(current.baseSelection, (Selection{{{"p1", "b"}}}));
}

TEST(SlideState, Coding) {
    auto s = fromJson<SlideState>(R"({"name":"S","bases":["a","b"],"base":{"a":{"alpha":0.5}},)"
                                  R"("baseSelection":[null,"a","p1","b","p2",null],"other":1})");
    ASSERT_TRUE(s.ok()) << s.error().description();
    EXPECT_EQ(s->bases, (base::OrderedSet<std::string>{"a", "b"}));
    EXPECT_EQ(s->base->at("a")->alpha, 0.5);
    EXPECT_EQ(s->baseSelection,
              (Selection{{{std::nullopt, "a"}, {"p1", "b"}, {"p2", std::nullopt}}}));
    EXPECT_EQ(toJson(*s), R"({"name":"S","bases":["a","b"],"base":{"a":{"alpha":0.5}},)"
                          R"("baseSelection":[null,"a","p1","b","p2",null]})");

    // A repeated key keeps its last value, so p maps to b.
    auto repeatedKey = fromJson<SlideState>(R"({"baseSelection":["p","a","p","b"]})");
    ASSERT_TRUE(repeatedKey.ok());
    EXPECT_EQ(repeatedKey->baseSelection, (Selection{{{"p", "b"}}}));

    struct Failing {
        const char* text;
        const char* path;
    };
    // Each expected path names the value at fault: an odd-length selection array, a non-string
    // key, an object in place of the array, a duplicate in bases, a wrongly typed nested field,
    // and a non-string name.
    const Failing failing[] = {
        {R"({"baseSelection":[null,"a","p1"]})", "baseSelection"},
        {R"({"baseSelection":[1,"a"]})", "baseSelection[0]"},
        {R"({"baseSelection":{"p":"a"}})", "baseSelection"},
        {R"({"bases":["a","b","a"]})", "bases[2]"},
        {R"({"base":{"a":{"alpha":"x"}}})", "base.a.alpha"},
        {R"({"name":["S"]})", "name"},
    };
    for (const auto& f : failing) {
        auto r = fromJson<SlideState>(f.text);
        ASSERT_FALSE(r.ok()) << f.text;
        EXPECT_EQ(r.error().path, f.path) << f.text;
    }
}

TEST(CueMarkState, MergeKeepsTheNameWhenTheChangeHasNone) {
    CueMarkState cue;
    cue.coalesce(CueMarkState{"Cue 1"});
    cue.coalesce(CueMarkState{});
    EXPECT_EQ(cue.name, "Cue 1");
    EXPECT_EQ(toJson(cue), R"({"name":"Cue 1"})");
    EXPECT_EQ(toJson(CueMarkState{}), "{}");
    EXPECT_FALSE(fromJson<CueMarkState>(R"({"name":1})").ok());
}

}  // namespace
}  // namespace tolvane::model
