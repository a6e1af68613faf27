#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "PictureSupport.h"
#include "playback/DelayLine.h"
#include "playback/FrameProcessor.h"

using namespace tolvane;
using namespace tolvane::playback;

namespace {

// Frames told apart by their extent's width.
Frame numbered(int n) {
    return Frame{image::Image::constantColor({0, 0, 0, 1}).cropped({0, 0, double(n), 1}), false,
                 false, model::LayerBlending::normal};
}

int numberOf(const std::optional<Frame>& f) {
    return f ? static_cast<int>(f->image->extent().width) : 0;  // 0: none
}

// Pushes frames from..to through the line; what comes out, 0 for none.
std::vector<int> run(DelayLine& line, int from, int to, double delayMs, double rate) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) {
        out.push_back(numberOf(line.push(numbered(i), delayMs, rate)));
    }
    return out;
}

}  // namespace

TEST(DelayLine, MillisecondsBecomeWholeFramesAtTheRefreshRate) {
    EXPECT_EQ(DelayLine::frameCount(100, 60), 6u);
    EXPECT_EQ(DelayLine::frameCount(8, 60), 0u);   // 0.48 frames
    EXPECT_EQ(DelayLine::frameCount(9, 60), 1u);   // 0.54 frames
    EXPECT_EQ(DelayLine::frameCount(25, 60), 2u);  // 1.5 rounds away from zero
    EXPECT_EQ(DelayLine::frameCount(-100, 60), 0u);
    EXPECT_EQ(DelayLine::frameCount(100, 0), 0u);
    EXPECT_EQ(DelayLine::frameCount(100, NAN), 0u);
    EXPECT_EQ(DelayLine::frameCount(100, INFINITY), DelayLine::kMaxFrames);
    EXPECT_EQ(DelayLine::frameCount(1e9, 60), DelayLine::kMaxFrames);
}

TEST(DelayLine, HoldsBackByTheDelayAndFollowsARateChange) {
    DelayLine line;
    // 100 ms at 60 Hz: six refreshes of nothing, then each frame six refreshes later.
    EXPECT_EQ(run(line, 1, 10, 100, 60), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(line.size(), 6u);
    // The display drops to 30 Hz: three frames. The line shrinks at once, showing the oldest
    // of what leaves, then runs three behind.
    EXPECT_EQ(run(line, 11, 13, 100, 30), (std::vector<int>{5, 9, 10}));
    EXPECT_EQ(line.size(), 3u);
    // Up to 120 Hz: twelve frames. The held frames still leave in order, then the line waits
    // for the newly added length.
    EXPECT_EQ(run(line, 14, 26, 100, 120),
              (std::vector<int>{11, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14}));
}

TEST(DelayLine, TurningTheDelayOffReleasesTheOldestHeldFrameOnce) {
    DelayLine line;
    run(line, 1, 3, 100, 60);
    EXPECT_EQ(numberOf(line.push(std::nullopt, 0, 60)), 1);
    EXPECT_EQ(numberOf(line.push(std::nullopt, 0, 60)), 0);
    EXPECT_EQ(line.size(), 0u);
    // A new frame passes straight through.
    EXPECT_EQ(numberOf(line.push(numbered(7), 0, 60)), 7);
}

TEST(DelayLine, AHugeDelayHoldsAtMostTheBoundedNumberOfFrames) {
    DelayLine line;
    const auto out = run(line, 1, 400, 1e9, 60);
    for (std::size_t i = 0; i < DelayLine::kMaxFrames; ++i) {
        ASSERT_EQ(out[i], 0) << i;
    }
    EXPECT_EQ(out[DelayLine::kMaxFrames], 1);
    EXPECT_EQ(out.back(), 400 - static_cast<int>(DelayLine::kMaxFrames));
    EXPECT_EQ(line.size(), DelayLine::kMaxFrames);
}

TEST(FrameProcessor, LayerInputDelayKeepsFlagsAndTakesTheLayersBlending) {
    model::LayerState record;
    record.videoDelay = 100;
    record.blend = model::LayerBlending::screen;
    const ProcessingSettings settings = layerProcessingSettings(&record, state::PlayerInfo{});
    FrameProcessor processor;
    processor.parentRect = {0, 0, 8, 4};
    processor.measuredRefreshRate = 60;
    Frame first{playback::testing::quadrants(8, 4), true, true, model::LayerBlending::normal};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(processor.processLayerFrame(first, settings)) << i;
    }
    const auto out = processor.processLayerFrame(first, settings);
    ASSERT_TRUE(out && out->image);
    EXPECT_TRUE(out->wantsExtendedDynamicRange);
    EXPECT_TRUE(out->dimmed);
    EXPECT_EQ(out->blending, model::LayerBlending::screen);
    EXPECT_EQ(playback::testing::corners(*out->image, {0, 0, 8, 4}), "RGBY");
    // A frame without image passes the stages untouched.
    record.videoDelay.reset();
    const auto blank =
        processor.processLayerFrame(Frame::empty(), layerProcessingSettings(&record, {}));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->image);
    EXPECT_TRUE(blank->dimmed);
}

TEST(FrameProcessor, OutputDelayRunsAfterTheStages) {
    state::PlayerInfo look;
    look.videoDelay = 50;  // 3 frames at 60 Hz
    FrameProcessor processor;
    processor.parentRect = {0, 0, 8, 4};
    processor.measuredRefreshRate = 60;
    const ProcessingSettings settings = outputProcessingSettings(look);
    Frame composite{playback::testing::quadrants(8, 4), false, false, model::LayerBlending::normal};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(processor.processOutputFrame(composite, settings));
    }
    EXPECT_TRUE(processor.processOutputFrame(composite, settings));
    EXPECT_EQ(processor.delayedOutputFrames().size(), 3u);
    EXPECT_EQ(processor.delayedInputFrames().size(), 0u);
}
