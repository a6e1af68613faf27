/*
 * Tests a slide built with no composition. The writer given to Slide::make appends each change
 * handed upward to written, so tests can check what would reach a parent, and the inherited
 * recorder counts notifications by sender. The tests cover which base layers a record builds, how
 * a newer list keeps, creates or drops layer objects, how a layer's own edit travels up, and how
 * the per-player selection picks a base layer.
 */
#include "model/Slide.h"

#include <gtest/gtest.h>

#include "ShowFixture.h"

namespace tolvane::model {
namespace {

using namespace testing;

// Slides on their own (no composition), with a writer that records what reaches the parent.
class SlideTest : public ShowTest {
  protected:
    std::shared_ptr<Slide> makeSlide(const SlideState& record) {
        // The slide ID is fixed as s and the parent is an empty weak pointer, so nothing above the
        // slide exists.
        return Slide::make("s", std::weak_ptr<Composition>{}, record,
                           [this](const SlideState& change) { written.push_back(change); });
    }

    // bases sets the listed order. records says which IDs get a layer record named after the ID;
    // it may include unlisted IDs or leave listed ones out.
    static SlideState withBases(std::initializer_list<std::string> bases,
                                std::initializer_list<std::string> records) {
        SlideState s;
        s.bases = ids(bases);
        s.base.emplace();
        for (const auto& id : records) {
            s.base->emplace(id, layerNamed(id));
        }
        return s;
    }

    static std::vector<std::string> layerIDs(const Slide& slide) {
        std::vector<std::string> out;
        for (const auto& [id, layer] : slide.baseLayers()) {
            out.push_back(id);
        }
        return out;
    }

    std::vector<SlideState> written;
};

TEST_F(SlideTest, BuildsListedLayersInOrderAndDropsUnlistedRecords) {
    // c has a record but is not listed, so no layer is made for it and normalisation removes its
    // record.
    auto slide = makeSlide(withBases({"a", "b"}, {"a", "b", "c"}));
    EXPECT_EQ(layerIDs(*slide), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(slide->baseLayers().at("b")->state().name, "b");
    EXPECT_EQ(slide->state().base->count("c"), 0u);
    EXPECT_TRUE(written.empty());  // a read never reaches the writer
}

TEST_F(SlideTest, RecordWithoutBasesBuildsNothingAndLosesItsLayerRecords) {
    SlideState s;
    s.base = SlideState::BaseTable{{"a", layerNamed("a")}};
    auto slide = makeSlide(s);
    EXPECT_TRUE(slide->baseLayers().empty());
    ASSERT_TRUE(slide->state().bases.has_value());
    EXPECT_TRUE(slide->state().bases->empty());
    EXPECT_TRUE(slide->state().base->empty());
}

TEST_F(SlideTest, ReorderKeepsLayersAndANewListCreatesAndDrops) {
    auto slide = makeSlide(withBases({"a", "b"}, {"a", "b", "d"}));
    auto a = slide->baseLayers().at("a");
    auto b = slide->baseLayers().at("b");
    // Clears the notifications posted during construction, so the counts below cover only the
    // reads that follow.
    recorder.clear();

    SlideState reorder;
    reorder.bases = ids({"b", "a"});
    // The same IDs in a new order keep the existing layer objects and post one list change.
    slide->readState(reorder);
    EXPECT_EQ(layerIDs(*slide), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(slide->baseLayers().at("a"), a);
    EXPECT_EQ(slide->baseLayers().at("b"), b);
    EXPECT_EQ(recorder.count("slideLayerListDidChange", slide.get()), 1u);

    // d's record was dropped by the first normalisation, so d starts from nothing
    SlideState next;
    next.bases = ids({"a", "d"});
    slide->readState(next);
    EXPECT_EQ(layerIDs(*slide), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(slide->baseLayers().at("a"), a);
    EXPECT_EQ(slide->baseLayers().at("d")->state(), LayerState{});

    // a new layer with a record in the same change starts from it
    SlideState withRecord = withBases({"a", "d", "e"}, {"e"});
    slide->readState(withRecord);
    EXPECT_EQ(slide->baseLayers().at("e")->state().name, "e");
}

TEST_F(SlideTest, LayerEntriesWithoutListUpdateExistingLayersOnly) {
    auto slide = makeSlide(withBases({"a", "b"}, {}));
    auto a = slide->baseLayers().at("a");
    recorder.clear();
    SlideState change;
    // Without a bases list, the entries only update layers that already exist. a is renamed, x has
    // no layer and none is made, and the list stays the same.
    change.base = SlideState::BaseTable{{"a", layerNamed("A")}, {"x", layerNamed("X")}};
    slide->readState(change);
    EXPECT_EQ(a->state().name, "A");
    EXPECT_EQ(slide->baseLayers().size(), 2u);
    EXPECT_EQ(recorder.count("slideLayerListDidChange", slide.get()), 0u);
    // a read its entry (one change of its own), then the slide's announcement reached both
    EXPECT_EQ(recorder.count("stateDidChange", a.get()), 1u);
    EXPECT_EQ(recorder.count("layerDataDidChange", a.get()), 2u);
}

TEST_F(SlideTest, LayerEditReachesTheSlideAndItsWriterOnce) {
    auto slide = makeSlide(withBases({"a", "b"}, {"a"}));
    auto a = slide->baseLayers().at("a");
    recorder.clear();
    a->modifyNew([](LayerState& s) { s.alpha = 0.5; });
    EXPECT_EQ(slide->state().base->at("a")->alpha, 0.5);
    EXPECT_EQ(slide->state().base->at("a")->name, "a");
    ASSERT_EQ(written.size(), 1u);
    // The writer receives only the layer's changed field, inside a slide record that has no list.
    // It does not receive the layer's full merged record.
    EXPECT_EQ(written[0].base->at("a"), ([] {
                  LayerState s;
                  s.alpha = 0.5;
                  return s;
              })());
    EXPECT_FALSE(written[0].bases.has_value());
    EXPECT_EQ(recorder.count("stateDidChange", a.get()), 1u);
    EXPECT_EQ(recorder.count("stateDidChange", slide.get()), 1u);
}

TEST_F(SlideTest, LayerOutlivingItsSlideWritesNowhere) {
    auto slide = makeSlide(withBases({"a"}, {}));
    auto a = slide->baseLayers().at("a");
    // The layer outlives its slide because the test still holds a pointer to it.
    slide.reset();
    a->modifyNew([](LayerState& s) { s.alpha = 0.5; });
    EXPECT_EQ(a->state().alpha, 0.5);
    EXPECT_TRUE(written.empty());
    // Once the slide is gone, the layer's link to it no longer yields a slide.
    EXPECT_FALSE(a->slide());
}

TEST_F(SlideTest, BaseLayerPerPlayer) {
    using Selection =
        std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;
    struct Case {
        const char* what;
        Selection selection;
        std::optional<std::string> player;
        std::string expected;
    };
    const std::optional<std::string> none;
    const std::vector<Case> cases{
        {"no selection", {}, "p1", "first"},
        {"own entry", {{none, "a"}, {"p1", "b"}}, "p1", "b"},
        {"default entry", {{none, "a"}, {"p1", "b"}}, "p2", "a"},
        {"no player id takes the default", {{none, "a"}, {"p1", "b"}}, none, "a"},
        {"null entry does not fall back", {{none, "a"}, {"p1", none}}, "p1", "first"},
        {"unknown identifier", {{"p1", "zz"}}, "p1", "first"},
        {"no entry and no default", {{"p1", "b"}}, "p2", "first"},
        {"null default", {{none, none}}, "p2", "first"},
    };
    // Each case builds a fresh slide listing first, a and b. first comes back whenever the
    // selection gives no usable ID: the player has no entry and there is no default, the entry or
    // default is null, or the entry names an unlisted layer.
    for (const Case& c : cases) {
        SlideState s = withBases({"first", "a", "b"}, {});
        SlideMultiVal<std::optional<std::string>> selection;
        for (const auto& [k, v] : c.selection) {
            selection.values[k] = v;
        }
        s.baseSelection = selection;
        auto slide = makeSlide(s);
        auto layer = slide->baseLayer(c.player);
        ASSERT_TRUE(layer) << c.what;
        EXPECT_EQ(layer->identifier(), c.expected) << c.what;
    }
    SlideState empty;
    SlideMultiVal<std::optional<std::string>> selection;
    selection.values[none] = "a";
    empty.baseSelection = selection;
    // With no layers there is nothing to fall back to, so even a default naming a gives null.
    EXPECT_EQ(makeSlide(empty)->baseLayer("p1"), nullptr);
}

}  // namespace
}  // namespace tolvane::model
