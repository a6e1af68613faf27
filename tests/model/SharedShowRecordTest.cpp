#include <gtest/gtest.h>

#include "ShowFixture.h"

// A show's records are held by the stored state, the composition, its slides and their layers
// at once: one instance each while nobody changes them, and a change reaches only its holder
// and those the model hands it to.

namespace tolvane::model {
namespace {

using namespace testing;

class SharedShowRecordTest : public ShowTest {
  protected:
    // s1 and s2 of one named layer each; s3 lists no layers (cleaning it up adds the list).
    static CompositionState show() {
        CompositionState record;
        record.items = items({ItemID::forSlide("s1"), ItemID::forSlide("s2"),
                              ItemID::forSlide("s3")});
        record.slide.emplace();
        for (const char* id : {"s1", "s2"}) {
            SlideState slide;
            slide.name = std::string("slide ") + id;
            slide.bases = ids({"a"});
            slide.base.emplace().emplace("a", layerNamed(std::string("layer of ") + id));
            record.slide->emplace(id, std::move(slide));
        }
        record.slide->emplace("s3", SlideState{});
        return record;
    }

    static const SlideState& slideRecord(const CompositionState& record, const char* id) {
        return record.slide->at(id).get();
    }
    static const LayerState& layerRecord(const CompositionState& record, const char* id) {
        return slideRecord(record, id).base->at("a").get();
    }

    void SetUp() override {
        ShowTest::SetUp();
        composition = makeComposition(stored);
        s1 = slideOf(*composition, "s1");
        layer = s1->baseLayers().at("a");
    }

    const CompositionState stored = show();
    std::shared_ptr<Composition> composition;
    std::shared_ptr<Slide> s1;
    std::shared_ptr<Layer> layer;
};

TEST_F(SharedShowRecordTest, TheShowItsSlidesAndLayersHoldTheRecordTheyWereMadeFrom) {
    for (const char* id : {"s1", "s2"}) {
        const auto slide = slideOf(*composition, id);
        EXPECT_EQ(&slideRecord(composition->state(), id), &slideRecord(stored, id)) << id;
        EXPECT_EQ(&slide->state(), &slideRecord(stored, id)) << id;
        EXPECT_EQ(&slide->baseLayers().at("a")->state(), &layerRecord(stored, id)) << id;
    }
    // A record the slide cleans up is its own; the one it came from stays as it was.
    EXPECT_TRUE(slideOf(*composition, "s3")->state().bases);
    EXPECT_FALSE(slideRecord(stored, "s3").bases);
}

TEST_F(SharedShowRecordTest, ALayersOwnChangeReachesItsShowButNotTheStoredRecord) {
    layer->modifyNew([](LayerState& s) { s.alpha = 0.5; });

    EXPECT_EQ(layer->state().alpha, 0.5);
    EXPECT_EQ(s1->state().base->at("a")->alpha, 0.5);
    EXPECT_EQ(layerRecord(composition->state(), "s1").alpha, 0.5);
    EXPECT_EQ(layerRecord(composition->state(), "s1").name, "layer of s1");
    EXPECT_FALSE(layerRecord(stored, "s1").alpha);
    // The slide left alone still shares its record.
    EXPECT_EQ(&slideRecord(composition->state(), "s2"), &slideRecord(stored, "s2"));
}

TEST_F(SharedShowRecordTest, AReceivedChangeOfOneLayerLeavesTheStoredRecordAsItWas) {
    CompositionState change;
    SlideState slide;
    LayerState renamed;
    renamed.name = "renamed";
    slide.base.emplace().emplace("a", renamed);
    change.slide.emplace().emplace("s1", slide);
    composition->readState(change);

    EXPECT_EQ(layer->state().name, "renamed");
    EXPECT_EQ(s1->state().base->at("a")->name, "renamed");
    EXPECT_EQ(layerRecord(composition->state(), "s1").name, "renamed");
    EXPECT_EQ(layerRecord(stored, "s1").name, "layer of s1");
    EXPECT_EQ(slideRecord(stored, "s1").name, "slide s1");
}

// A merge never takes a layer's position over: a layer made from a record that carries one
// holds the record without it, as if it had been merged into an empty one.
TEST_F(SharedShowRecordTest, ALayerRecordWithAPositionIsNotTakenAsItIs) {
    CompositionState record = show();
    record.slide->at("s1").edit().base->at("a").edit().seek = 3.0;
    auto c = makeComposition(record);
    const auto positioned = slideOf(*c, "s1")->baseLayers().at("a");
    EXPECT_FALSE(positioned->state().seek);
    EXPECT_EQ(positioned->state().name, "layer of s1");
    EXPECT_EQ(layerRecord(record, "s1").seek, 3.0);
}

}  // namespace
}  // namespace tolvane::model
