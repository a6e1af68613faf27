/*
 * Checks how diagnostic inputs and layout-box objects are read from a compositing frame-source
 * tree. The fixture builds a root over a 64×36 canvas on slide "s1" with two layer overlays on
 * blank bases: one is visible on that slide at rate 1, the other hidden at rate 0. The tests run
 * sourceDescription, readFrameSourceTree, diagnosticText and layoutEditingObjects against that
 * tree. The LayoutBoxesSwitch tests call updateLayoutBoxes with Canvas objects alone. They show
 * that objects are fetched only when the switch turns on, while boxes already held are redrawn
 * whenever their object's mode or frame changes.
 */
#include <gtest/gtest.h>

#include <regex>

#include "model/Layer.h"
#include "output/overlay/DiagnosticSources.h"
#include "output/overlay/LayoutBoxes.h"
#include "playback/FrameSourceBlank.h"
#include "playback/FrameSourceCompositing.h"
#include "playback/FrameSourceLayer.h"

namespace tolvane::output {
namespace {

using state::PlaybackDiagnosticOverlay;

// A root without a slide queue whose overlays the test chooses.
class OverlayRoot : public playback::FrameSourceCompositing {
  public:
    // Passes nullptr as the first base argument, which is the case where the tree test expects the
    // shared blank as the output's base.
    explicit OverlayRoot(const playback::CanvasInfo& canvas)
        : FrameSourceCompositing(nullptr, canvas) {}
    using FrameSourceCompositing::setOverlays;
};

// A placeable object that is not a layer and is generic. Its mode and frame are public fields, so
// a test can move it after its box was taken.
struct Canvas : playback::LayoutEditing {
    bool isLayer() const override { return false; }
    playback::LayoutEditingMode layoutEditingMode() const override { return mode; }
    bool isGeneric() const override { return true; }
    image::Rect editingFrame() const override { return frame; }

    playback::LayoutEditingMode mode = playback::LayoutEditingMode::box;
    image::Rect frame{0, 0, 64, 36};
};

class DiagnosticSources : public ::testing::Test {
  protected:
    // canvas_ must be filled before the overlays are made, because overlay() copies it into each
    // source. The order given to setOverlays becomes the order of the per-source diagnostic
    // entries.
    void SetUp() override {
        canvas_.rect = {0, 0, 64, 36};
        canvas_.slideID = "s1";
        root_ = std::make_shared<OverlayRoot>(canvas_);
        // The identifier and the name are both longer than 15 characters, so the diagnostic line
        // shows them cut to "lower-third-ove" and "Lower third of ".
        shown_ = overlay("lower-third-overlay", "Lower third of the show", true, 1);
        hidden_ = overlay("bug", "Logo", false, 0);
        root_->setOverlays({shown_, hidden_});
    }

    // Wraps a fresh blank source in a layer whose record names it and sets its visibility for
    // slide "s1". The rate is set through FrameSource::setRate by qualified name, and the
    // diagnostic line turns its sign into the ▶ or ■ marker.
    std::shared_ptr<playback::FrameSourceLayer> overlay(const std::string& id,
                                                        const std::string& name, bool visible,
                                                        float rate) {
        model::LayerState record;
        record.name = name;
        record.visibleOn = std::map<std::string, bool>{{"s1", visible}};
        auto layer = model::Layer::make(id, {}, {}, record, nullptr);
        auto source = playback::FrameSourceLayer::make(
            std::make_shared<playback::FrameSourceBlank>(), layer, {});
        source->setCanvasInfo(canvas_);
        source->playback::FrameSource::setRate(rate);
        return source;
    }

    playback::CanvasInfo canvas_;
    std::shared_ptr<OverlayRoot> root_;
    std::shared_ptr<playback::FrameSourceLayer> shown_;
    std::shared_ptr<playback::FrameSourceLayer> hidden_;
};

// A null source gives empty text. Otherwise the text holds the type name and a lowercase hex
// address, which differs between runs, so it is matched by pattern.
TEST_F(DiagnosticSources, SourceDescriptionNamesTypeAndAddress) {
    EXPECT_EQ(sourceDescription(nullptr), "");
    const std::string text = sourceDescription(shown_->base().get());
    EXPECT_TRUE(std::regex_match(text, std::regex("<FrameSourceBlank: 0x[0-9a-f]+>"))) << text;
}

TEST_F(DiagnosticSources, TreeGivesOneLinePerOverlayAndTheBlankBaseStatus) {
    PlaybackDiagnosticOverlay switches{true, true, false, true, true, true, false};
    DiagnosticInputs inputs;
    // Preset to a stale value so the checks below show that reading the tree overwrites it with an
    // empty slide.
    inputs.currentSlide = {"stale", "stale"};
    readFrameSourceTree(inputs, switches, root_.get());

    // The hidden overlay is listed too, in the order the root holds the overlays, unlike the
    // layout boxes below.
    ASSERT_EQ(inputs.sources.size(), 2u);
    EXPECT_EQ(inputs.sources[0].layerIdentifier, "lower-third-overlay");
    EXPECT_EQ(inputs.sources[0].layerName, "Lower third of the show");
    EXPECT_EQ(inputs.sources[0].baseDescription, sourceDescription(shown_->base().get()));
    EXPECT_EQ(inputs.sources[1].layerIdentifier, "bug");
    // Without a slide queue the output shows the shared blank: no slide, nothing queued.
    EXPECT_EQ(inputs.basePrerollFailed, playback::FrameSourceBlank::shared()->prerollFailed());
    EXPECT_EQ(inputs.baseIsPrerolled, playback::FrameSourceBlank::shared()->isPrerolled());
    EXPECT_EQ(inputs.currentSlide.identifier, "");
    EXPECT_EQ(inputs.nextSlideInQueue.identifier, "");
    EXPECT_EQ(inputs.delayedOutputFrames, 0u);

    const std::string text = diagnosticText(switches, inputs);
    // A blank base has no time, so the time column shows the dotted placeholder. The hidden
    // overlay at rate 0 gets ■.
    EXPECT_NE(text.find("\n▶ ·· ·· ·· ··· lower-third-ove \"Lower third of \" <FrameSourceBlank"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n■ ·· ·· ·· ··· bug \"Logo\" <FrameSourceBlank"), std::string::npos)
        << text;
}

TEST_F(DiagnosticSources, LayoutBoxesListVisibleOverlaysThenTheCanvas) {
    auto canvas = std::make_shared<Canvas>();
    const LayoutEditingObjects objects = layoutEditingObjects(root_.get(), canvas);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].get(), shown_.get());
    EXPECT_EQ(objects[1].get(), canvas.get());
    // A null root is accepted and leaves just the canvas.
    const LayoutEditingObjects canvasOnly = layoutEditingObjects(nullptr, canvas);
    ASSERT_EQ(canvasOnly.size(), 1u);
}

// updateLayoutBoxes returns whether the boxes' picture changed, and asks for the objects only when
// the switch goes from off to on. `asked` counts those requests.
TEST(LayoutBoxesSwitch, ObjectsAreTakenOnlyWhenTheSwitchChanges) {
    auto first = std::make_shared<Canvas>();
    auto second = std::make_shared<Canvas>();
    LayoutEditingObjects current{first};
    int asked = 0;
    auto objects = [&] {
        ++asked;
        return current;
    };
    LayoutBoxes boxes;
    // Being off from the start is no change, and nothing is asked for.
    EXPECT_FALSE(updateLayoutBoxes(boxes, false, objects));
    EXPECT_EQ(asked, 0);

    EXPECT_TRUE(updateLayoutBoxes(boxes, true, objects));
    EXPECT_TRUE(boxes.showLayerFrames);
    ASSERT_EQ(boxes.layers.size(), 1u);

    // An object that appears while the switch stays on gets no box.
    current = {first, second};
    EXPECT_FALSE(updateLayoutBoxes(boxes, true, objects));
    EXPECT_EQ(boxes.layers.size(), 1u);
    EXPECT_EQ(asked, 1);

    // Off and on again takes the objects of that moment.
    EXPECT_TRUE(updateLayoutBoxes(boxes, false, objects));
    EXPECT_FALSE(boxes.showLayerFrames);
    EXPECT_TRUE(updateLayoutBoxes(boxes, true, objects));
    EXPECT_EQ(boxes.layers.size(), 2u);
}

// A box already held is compared on each call with its object's current mode and frame. So an
// object that switches from fill to box mode, or moves, is drawn again while the switch stays on.
TEST(LayoutBoxesSwitch, ABoxIsDrawnAgainWhenItsObjectIsPlacedAnew) {
    auto canvas = std::make_shared<Canvas>();
    canvas->mode = playback::LayoutEditingMode::fill;
    LayoutBoxes boxes;
    // In fill mode the canvas has no box, but the switch turning on still counts as a change.
    EXPECT_TRUE(updateLayoutBoxes(boxes, true, [&] { return LayoutEditingObjects{canvas}; }));
    // From here on the objects argument is left empty; with the switch staying on it is not asked
    // for.
    EXPECT_FALSE(updateLayoutBoxes(boxes, true, {}));

    // A controller lays the canvas out in a box after the switch went on: its box now shows.
    canvas->mode = playback::LayoutEditingMode::box;
    EXPECT_TRUE(updateLayoutBoxes(boxes, true, {}));
    EXPECT_FALSE(updateLayoutBoxes(boxes, true, {}));
    // Moving the frame from the full 64×36 to {4, 4, 56, 28} is a change too; the next call finds
    // nothing new.
    canvas->frame = {4, 4, 56, 28};
    EXPECT_TRUE(updateLayoutBoxes(boxes, true, {}));
    EXPECT_FALSE(updateLayoutBoxes(boxes, true, {}));
}

}  // namespace
}  // namespace tolvane::output
