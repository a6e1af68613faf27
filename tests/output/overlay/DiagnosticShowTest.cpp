/*
 * Checks the diagnostic overlay readers against the frame-source tree of a real two-slide show
 * whose first slide carries one boxed overlay. SetUp builds that show, takes its player root and
 * refreshes it. readFrameSourceTree then fills DiagnosticInputs with one source line per overlay
 * followed by the slide queue, plus the current and next slides, and layoutEditingObjects picks
 * out the objects a layout editor can move.
 */
#include <gtest/gtest.h>

#include "output/overlay/DiagnosticSources.h"
#include "output/overlay/LayoutBoxes.h"
#include "playback/ShowSupport.h"

namespace tolvane::output {
namespace {

using playback::testing::SlideOutline;
using state::PlaybackDiagnosticOverlay;

// The diagnostics read from the frame-source tree of a real show.
class DiagnosticShow : public playback::testing::ShowTest {
  protected:
    void SetUp() override {
        ShowTest::SetUp();
        model::LayerState overlay = playback::testing::layerOfKind(model::LayerKind::blank);
        overlay.name = "Bug";
        // The overlay shows on s1 alone and is laid out as a box, which makes it the only
        // layout-editing object. Both slides get a blank base, and only s1 gets a name.
        overlay.visibleOn = std::map<std::string, bool>{{"s1", true}};
        overlay.layout = model::LayerLayout::rectBox;
        model::LayerState base = playback::testing::layerOfKind(model::LayerKind::blank);
        base.name = "Black";
        auto record = playback::testing::showRecord(
            {SlideOutline{"s1", {{"base-1", base}}}, SlideOutline{"s2", {{"base-2", base}}}},
            {{"overlay-1", overlay}});
        (*record.slide)["s1"].edit().name = "Opening";
        makeShow(record);
        root = player();
        // The tree is refreshed before any reading, so that it reflects the show just made.
        refresh(*root);
    }

    std::shared_ptr<playback::FrameSourcePlayer> root;
};

TEST_F(DiagnosticShow, ReadsTheOverlaysTheSlideQueueAndTheCurrentSlide) {
    // All seven flags are on, so every kind of input is read.
    const PlaybackDiagnosticOverlay all{true, true, true, true, true, true, true};
    DiagnosticInputs inputs;
    readFrameSourceTree(inputs, all, root.get());

    ASSERT_EQ(inputs.sources.size(), 2u);
    EXPECT_EQ(inputs.sources[0].layerIdentifier, "overlay-1");
    EXPECT_EQ(inputs.sources[0].layerName, "Bug");
    // The last line is the slide queue, showing the current slide's base layer.
    EXPECT_EQ(inputs.sources[1].layerIdentifier, "base-1");
    EXPECT_EQ(inputs.sources[1].layerName, "Black");
    EXPECT_EQ(inputs.sources[1].baseDescription, sourceDescription(root->base()->base().get()));
    EXPECT_EQ(inputs.currentSlide.identifier, "s1");
    EXPECT_EQ(inputs.currentSlide.name, "Opening");
    // A blank base plays no video, so nothing is queued after it.
    EXPECT_EQ(inputs.nextSlideInQueue.identifier, "");
    EXPECT_EQ(inputs.baseIsPrerolled, root->base()->base()->isPrerolled());
    EXPECT_EQ(inputs.delayedOutputFrames, 0u);

    // Moving to s2 needs another refresh before the tree is read again.
    root->base()->goTo(slideNamed("s2"));
    refresh(*root);
    DiagnosticInputs after;
    readFrameSourceTree(after, all, root.get());
    EXPECT_EQ(after.currentSlide.identifier, "s2");
    EXPECT_EQ(after.currentSlide.name, "");
    // The current slide's line gives the identifier, then the name in quotes, so the unnamed s2
    // shows empty quotes.
    EXPECT_NE(diagnosticText(all, after).find("\n• Current Slide: s2 \"\"\n"), std::string::npos);
}

TEST_F(DiagnosticShow, LayoutBoxesTakeTheVisibleOverlay) {
    // Only the visible overlay comes back, and in box mode. The slide bases are not among the
    // objects.
    const LayoutEditingObjects objects = layoutEditingObjects(root.get(), nullptr);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].get(), root->overlays()[0].get());
    EXPECT_EQ(objects[0]->layoutEditingMode(), playback::LayoutEditingMode::box);
}

}  // namespace
}  // namespace tolvane::output
