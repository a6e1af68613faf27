/*
 * Checks the shared Frame constants, the mapping from layer blending to blend kernel, and
 * FrameSource's bookkeeping around acquisitions. A source replays a queue of scripted results, and
 * a fake clock decides the date recorded for each update. ScriptedSource pops one entry per
 * acquireFrame call, so each test queues its answers before acquiring and sets the clock first
 * when the date matters. A second subclass leaves acquisition to the base so a death test can
 * check the abort message. A counting delegate checks that the source holds its delegate weakly.
 */
#include <gtest/gtest.h>

#include <deque>

#include "image/cpu/ReferenceRenderer.h"
#include "playback/FrameSource.h"

using namespace tolvane;
using namespace tolvane::playback;

namespace {

// Hands out a scripted answer per acquisition.
class ScriptedSource : public FrameSource {
  public:
    explicit ScriptedSource(const base::Clock& clock) : FrameSource(clock) {}
    // Queued answers, consumed front first; every acquisition a test triggers needs one queued
    // entry.
    std::deque<std::optional<Frame>> script;
    // Ignores the requested time and returns the next scripted answer, so a nullopt entry stands
    // for nothing new at that moment.
    std::optional<Frame> aquireNextFrame(double) override {
        auto next = script.front();
        script.pop_front();
        return next;
    }
};

// Overrides only to forward to the base, which the death test below expects to abort naming this
// subclass.
class Unfinished : public FrameSource {
  public:
    std::optional<Frame> aquireNextFrame(double t) override {
        return FrameSource::aquireNextFrame(t);
    }
};

// Counts end notifications so the weak-delegate test can see whether the call got through.
struct RecordingDelegate : FrameSourceDelegate {
    int ends = 0;
    void frameSourceDidReachEnd(FrameSource&) override { ++ends; }
};

// Copies the shared empty frame and changes its blending so tests can tell frames apart; dimmed is
// cleared too.
Frame withBlending(model::LayerBlending b) {
    Frame f = Frame::empty();
    f.blending = b;
    f.dimmed = false;
    return f;
}

}  // namespace

TEST(Frame, SharedEmptyAndBlackFrames) {
    const Frame& empty = Frame::empty();
    EXPECT_FALSE(empty.image.has_value());
    EXPECT_TRUE(empty.dimmed);
    EXPECT_FALSE(empty.wantsExtendedDynamicRange);
    EXPECT_EQ(empty.blending, model::LayerBlending::normal);

    const Frame& black = Frame::black();
    ASSERT_TRUE(black.image.has_value());
    EXPECT_TRUE(black.dimmed);
    EXPECT_EQ(black.blending, model::LayerBlending::normal);
    // The black picture has no edges, so even a far pixel at (-1000, 5000) renders opaque black.
    EXPECT_TRUE(black.image->extent().isInfinite());
    auto px = image::cpu::renderReference(*black.image, {-1000, 5000, 1, 1}).at(0, 0);
    EXPECT_EQ(px, (image::Rgba{0, 0, 0, 1}));
    // Built once.
    EXPECT_EQ(&Frame::black(), &black);
    // The same image node on both calls shows the black picture is shared, not rebuilt.
    EXPECT_EQ(Frame::black().image->node(), black.image->node());
}

TEST(Frame, BlendKernelPerLayerBlending) {
    for (int raw = 0; raw < model::kLayerBlendingCount; ++raw) {
        const auto blending = static_cast<model::LayerBlending>(raw);
        // Each LayerBlending value maps to the BlendMode with the same underlying number, so the
        // two enums must keep the same order.
        EXPECT_EQ(static_cast<int>(blendKernel(blending)), raw);
    }
    EXPECT_EQ(blendKernel(model::LayerBlending::normal), image::BlendMode::normal);
    EXPECT_EQ(blendKernel(model::LayerBlending::subtract), image::BlendMode::subtract);
    // A raw value past the enum's range falls back to normal.
    EXPECT_EQ(blendKernel(static_cast<model::LayerBlending>(99)), image::BlendMode::normal);
}

TEST(FrameSource, StartsSilentAndPaused) {
    base::FakeClock clock(10);
    ScriptedSource s(clock);
    EXPECT_FALSE(s.currentFrame.has_value());
    EXPECT_FALSE(s.lastUpdateDate.has_value());
    EXPECT_FALSE(s.stallingDelay.has_value());
    EXPECT_EQ(s.volume(), 0);
    EXPECT_EQ(s.rate(), 0);
    EXPECT_FALSE(s.wantsPrerolling());
    EXPECT_FALSE(s.isPrerolled());
    EXPECT_FALSE(s.prerollFailed());
    EXPECT_FALSE(s.currentTime().has_value());
    EXPECT_FALSE(s.duration().has_value());
    // typeName reports the dynamic subclass rather than FrameSource.
    EXPECT_EQ(s.typeName(), "ScriptedSource");
}

TEST(FrameSource, AcquireKeepsTheLastFrameAndDatesUpdatesWhilePlaying) {
    base::FakeClock clock(100);
    ScriptedSource s(clock);
    const Frame first = withBlending(model::LayerBlending::screen);
    // Paused: a new frame replaces the current one but gets no update date.
    s.script = {first};
    // At the starting rate of 0 the frame is still taken, but lastUpdateDate stays empty.
    EXPECT_TRUE(s.acquireFrame(1.0));
    ASSERT_TRUE(s.currentFrame.has_value());
    EXPECT_EQ(s.currentFrame->blending, model::LayerBlending::screen);
    EXPECT_FALSE(s.lastUpdateDate.has_value());

    // Playing and producing: dated now.
    s.setRate(1);
    clock.set(105);
    s.script = {withBlending(model::LayerBlending::multiply)};
    EXPECT_TRUE(s.acquireFrame(2.0));
    // Dated with the clock's reading at acquisition, 105, not with the media time 2.0 passed in.
    EXPECT_EQ(s.lastUpdateDate, 105);

    // Playing but nothing new: the picture stays, the date goes.
    s.script = {std::nullopt};
    // A nullopt answer returns false and keeps the previous picture, but clears the date.
    EXPECT_FALSE(s.acquireFrame(3.0));
    ASSERT_TRUE(s.currentFrame.has_value());
    EXPECT_EQ(s.currentFrame->blending, model::LayerBlending::multiply);
    EXPECT_FALSE(s.lastUpdateDate.has_value());

    // An image-less frame is new content: it clears the picture.
    Frame blank = Frame::empty();
    s.script = {blank};
    // Returns true because a frame arrived, even though it carries no image.
    EXPECT_TRUE(s.acquireFrame(4.0));
    EXPECT_FALSE(s.currentFrame->image.has_value());
}

TEST(FrameSource, SeekForgetsTheLastUpdate) {
    base::FakeClock clock(7);
    ScriptedSource s(clock);
    s.setRate(1);
    s.script = {Frame::black()};
    s.acquireFrame(0);
    ASSERT_TRUE(s.lastUpdateDate.has_value());
    // Seeking, here to 12.5, clears the date set by the earlier acquisition.
    s.seek(12.5);
    EXPECT_FALSE(s.lastUpdateDate.has_value());
}

TEST(FrameSource, DelegateIsHeldWeakly) {
    base::FakeClock clock;
    ScriptedSource s(clock);
    auto d = std::make_shared<RecordingDelegate>();
    // delegate is weak (it is read through lock()), so assigning the shared_ptr does not keep the
    // delegate alive.
    s.delegate = d;
    if (auto live = s.delegate.lock())
        live->frameSourceDidReachEnd(s);
    EXPECT_EQ(d->ends, 1);
    // Once the only strong reference is gone, lock() yields null and the source has no delegate to
    // call.
    d.reset();
    EXPECT_EQ(s.delegate.lock(), nullptr);
}

// The base aquireNextFrame aborts with a message naming the subclass and the method, which
// EXPECT_DEATH matches.
TEST(FrameSourceDeathTest, BaseAcquisitionStopsWithTheTypeName) {
    EXPECT_DEATH(
        {
            Unfinished u;
            u.aquireNextFrame(0);
        },
        "Unimplemented Unfinished.aquireNextFrame: override in subclass");
}
