/*
 * Tests how a FrameSourceLayer drives a video base playing a 30-picture counter clip: looping, the
 * three endings, direction, rate and volume, hiding, replacing the medium and video delay.
 * clipLayer builds a show with one visible video overlay on a 160 x 90 canvas and returns an
 * EndCountingLayer, which counts each baseDidChange call as a report of the medium's end. play
 * returns the counter index shown by each frame given, with -1 for an empty frame. Refreshes run
 * at 60 Hz, so at rate 1 each picture lasts about two refreshes.
 */
#include <gtest/gtest.h>

#include "LayerSourceSupport.h"
#include "ShowSupport.h"
#include "playback/FrameSourceAVQueue.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using model::LayerKind;

namespace {

// Counts how often the base reported the end of its medium.
class EndCountingLayer : public FrameSourceLayer {
  public:
    EndCountingLayer(std::shared_ptr<FrameSource> base, std::shared_ptr<model::Layer> layer,
                     Services services)
        : FrameSourceLayer(std::move(base), std::move(layer), std::move(services)) {}
    int ends = 0;

  protected:
    // Counts, then forwards, so the layer still reacts to the end as usual.
    void baseDidChange() override {
        ++ends;
        FrameSourceLayer::baseDidChange();
    }
};

class LayerSourcePlayback : public LayerSourceTest {
  protected:
    // Kind, media and visibility are forced here; every other field comes from the caller's
    // record.
    std::shared_ptr<EndCountingLayer> clipLayer(model::LayerState record) {
        addClip("clip.mp4", media::testing::counterClip1s());
        record.kind = LayerKind::videoFile;
        record.media = "clip.mp4";
        record.visibleOn = std::map<std::string, bool>{{"s1", true}};
        makeShow({}, {{"o1", record}});
        return sourceFor<EndCountingLayer>(overlay("o1"), {0, 0, 160, 90});
    }
    FrameSourceAVQueue& video(FrameSourceLayer& source) {
        // A reference cast: it throws std::bad_cast if the base is not a queue player.
        return dynamic_cast<FrameSourceAVQueue&>(*source.base());
    }
};


}  // namespace

TEST_F(LayerSourcePlayback, LoopingPlaysOnWithoutAGapAndWithoutAnEnd) {
    auto source = clipLayer({});
    // Pictures 0 to 29, 0 to 29 again, then 0 and 1: 62 pictures.
    std::vector<int> expected = counting(0, 29);
    const auto again = counting(0, 29);
    expected.insert(expected.end(), again.begin(), again.end());
    expected.push_back(0);
    expected.push_back(1);
    // The clip's time runs from the first refresh: its first 62 frames take 123 refreshes.
    EXPECT_EQ(play(*source, 123), expected);
    EXPECT_EQ(source->ends, 0);
    EXPECT_FALSE(source->stoppedAtEnd());
}

TEST_F(LayerSourcePlayback, ShowLastFrameStopsOnItWithOneEnd) {
    model::LayerState record;
    record.end = model::LayerEnding::showLastFrame;
    auto source = clipLayer(record);
    // Not looping, so the player holds only the clip itself, not copies of it.
    EXPECT_EQ(video(*source).player().items().size(), 1u);
    // The end is processed once more: the last picture again, then nothing new.
    auto expected = counting(0, 29);
    expected.push_back(29);
    EXPECT_EQ(play(*source, 90), expected);
    EXPECT_EQ(source->ends, 1);
    EXPECT_TRUE(source->stoppedAtEnd());
    // Stopping at the end also sets the base's rate to 0.
    EXPECT_EQ(source->base()->rate(), 0.0f);
    ASSERT_TRUE(source->currentFrame && source->currentFrame->image);
    EXPECT_EQ(shownIndex(*source->currentFrame->image, {0, 0, 160, 90}), 29);

    // Turning looping on restarts from the top.
    model::LayerState change;
    change.end = model::LayerEnding::loop;
    overlay("o1")->readState(change);
    EXPECT_FALSE(source->stoppedAtEnd());
    // Looping again fills the player with copies of the clip ahead.
    EXPECT_GE(video(*source).player().items().size(), 3u);
}

TEST_F(LayerSourcePlayback, ShowBlankEndsOnEmptyFramesWithoutAskingTheBase) {
    model::LayerState record;
    record.end = model::LayerEnding::showBlank;
    auto source = clipLayer(record);
    const auto shown = play(*source, 64);
    ASSERT_GE(shown.size(), 31u);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 30), counting(0, 29));
    // The first frame after the last picture is the empty frame.
    EXPECT_EQ(shown[30], -1);  // the empty frame
    EXPECT_EQ(source->ends, 1);
    // Further refreshes keep giving empty frames while the end count stays at 1, so the base
    // reports no further end.
    for (int i = 0; i < 5; ++i) {
        const auto f = refresh(*source);
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->image);
    }
    EXPECT_EQ(source->ends, 1);
}

TEST_F(LayerSourcePlayback, BackwardPlaysFromTheEndAndDoubleRateSkipsNothing) {
    model::LayerState record;
    record.play = model::LayerPlaybackDirection::backward;
    record.end = model::LayerEnding::showLastFrame;
    auto source = clipLayer(record);
    // Backward at rate 1 reaches the base as -1.
    EXPECT_EQ(source->base()->rate(), -1.0f);
    const auto shown = play(*source, 70);
    ASSERT_FALSE(shown.empty());
    // The shown indices count down from the first one to 0, then 0 again as the end is processed
    // once more.
    auto expected = counting(shown.front(), 0);
    expected.push_back(0);  // the end processed once more
    EXPECT_EQ(shown, expected);
    // Backward playback starts at or near the clip's last picture.
    EXPECT_GE(shown.front(), 28);
    EXPECT_EQ(source->ends, 1);

    model::LayerState forward;
    forward.play = model::LayerPlaybackDirection::forward;
    forward.rate = 2;
    overlay("o1")->readState(forward);
    // Rewinds to the top before playing forward at rate 2.
    source->seek(0);
    EXPECT_EQ(source->base()->rate(), 2.0f);
    const auto fast = play(*source, 20);
    ASSERT_GE(fast.size(), 10u);
    for (std::size_t i = 1; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i], fast[i - 1] + 1);  // 30 fps at rate 2: a new picture every refresh
    }
}

TEST_F(LayerSourcePlayback, RateDirectionAndVolumeFollowTheRecordAndTheOwner) {
    // Not looping: one item in the player, whatever the direction.
    model::LayerState record;
    record.end = model::LayerEnding::showLastFrame;
    auto source = clipLayer(record);
    struct Case {
        std::optional<float> rate;
        std::optional<model::LayerPlaybackDirection> direction;
        std::optional<float> volume;
        float ownerRate, ownerVolume;
        float baseRate, baseVolume;
    };
    using D = model::LayerPlaybackDirection;
    // Each change merges into the held record: an absent field keeps its value.
    for (const Case& c : {
             // Fields: record rate, record direction and record volume, then the owner's rate and
             // volume, then the expected base rate and volume.
             Case{{}, {}, {}, 1, 1, 1, 1},
             Case{-2.0f, {}, 0.5f, 1, 0.8f, 1, 0.4f},  // a negative rate counts as 1
             Case{0.0f, {}, 7.0f, 1, 0.8f, 0, 0.8f},   // volume clamped to 1
             Case{0.5f, D::backward, -1.0f, 2, 1, -1, 0}, Case{1.0f, D::paused, 1.0f, 1, 1, 0, 1},
             Case{NAN, {}, NAN, 0.5f, 1, 0.5f, 1},  // not numbers count as absent
         }) {
        SCOPED_TRACE(::testing::Message() << c.baseRate << " " << c.baseVolume);
        model::LayerState change;
        change.rate = c.rate;
        // An absent direction is sent as forward, so paused from one case does not carry into the
        // next.
        change.play = c.direction.value_or(D::forward);
        change.volume = c.volume;
        overlay("o1")->readState(change);
        source->setRate(c.ownerRate);
        source->setVolume(c.ownerVolume);
        EXPECT_FLOAT_EQ(source->base()->rate(), c.baseRate);
        EXPECT_FLOAT_EQ(source->base()->volume(), c.baseVolume);
    }
}

TEST_F(LayerSourcePlayback, HidingRewindsPausesOrKeepsRunningSilently) {
    using H = model::LayerHiding;
    // A record without a hiding setting rewinds.
    for (std::optional<H> setting : {std::optional<H>(), std::optional(H::rewind),
                                     std::optional(H::pause), std::optional(H::keepRunning)}) {
        SCOPED_TRACE(setting ? static_cast<int>(*setting) : -1);
        const H hiding = setting.value_or(H::rewind);
        model::LayerState record;
        record.hide = setting;
        record.end = model::LayerEnding::showLastFrame;
        auto source = clipLayer(record);
        play(*source, 30);
        // After 30 refreshes, about 15 pictures at 30 fps, the clip is well past 0.3 s.
        const double before = *source->currentTime();
        ASSERT_GT(before, 0.3);
        model::LayerState hide;
        hide.visibleOn = std::map<std::string, bool>{{"s1", false}};
        overlay("o1")->readState(hide);
        refresh(*source);
        // Whatever the hiding setting, a hidden layer is silent.
        EXPECT_EQ(source->base()->volume(), 0.0f);
        switch (hiding) {
            case H::rewind:
                EXPECT_EQ(source->base()->rate(), 0.0f);
                EXPECT_LT(*source->currentTime(), 0.05);
                break;
            case H::pause:
                EXPECT_EQ(source->base()->rate(), 0.0f);
                EXPECT_NEAR(*source->currentTime(), before, 0.05);
                break;
            case H::keepRunning:
                EXPECT_EQ(source->base()->rate(), 1.0f);
                EXPECT_GT(*source->currentTime(), before);
                break;
        }
        const auto hidden = refresh(*source);
        // A hidden source may give no frame; any frame it gives has no image.
        if (hidden) {
            EXPECT_FALSE(hidden->image);
        }
        sources.clear();
    }
}

TEST_F(LayerSourcePlayback, ANewMediumReplacesTheBaseAndTheSameKeyKeepsIt) {
    model::LayerState record;
    record.end = model::LayerEnding::showLastFrame;
    auto source = clipLayer(record);
    const auto first = source->base();
    model::LayerState same;
    same.alpha = 0.5;  // another setting, same medium
    overlay("o1")->readState(same);
    overlay("o1")->mediaURL();  // loading marks the layer loaded again
    // Same media key: the existing base is kept even though the record changed.
    source->updateBaseIfNeeded();
    EXPECT_EQ(source->base(), first);

    addClip("other.mp4", media::testing::counterClip3s());
    model::LayerState other;
    other.media = "other.mp4";
    overlay("o1")->readState(other);
    overlay("o1")->mediaURL();
    source->updateBaseIfNeeded();
    EXPECT_NE(source->base(), first);
    // The replaced base is stopped and silenced rather than left running.
    EXPECT_EQ(first->rate(), 0.0f);
    EXPECT_EQ(first->volume(), 0.0f);
    EXPECT_EQ(source->currentMediaKey(),
              model::MediaKey::videoFile(model::MediaName("other.mp4"), 0, 0));
}

TEST_F(LayerSourcePlayback, VideoDelayHoldsFramesBack) {
    model::LayerState record;
    record.videoDelay = 100;  // 6 processed refreshes at 60 Hz
    auto source = clipLayer(record);
    // Refreshes process only when the base brings a new picture; count those.
    int processed = 0;
    std::vector<int> shownAfter;  // processed refreshes before each shown frame
    std::vector<int> indices;
    image::NodePtr last;
    for (int i = 0; i < 40; ++i) {
        const auto out = refresh(*source);
        // A new base picture is noticed by a change of its image node.
        const auto& baseFrame = source->base()->currentFrame;
        if (baseFrame && baseFrame->image && baseFrame->image->node() != last) {
            last = baseFrame->image->node();
            ++processed;
        }
        if (out) {
            shownAfter.push_back(processed);
            indices.push_back(shownIndex(*out->image, {0, 0, 160, 90}));
        }
    }
    ASSERT_GE(shownAfter.size(), 3u);
    // Picture 0 is held back through six later pictures and shown when the seventh arrives.
    EXPECT_EQ(shownAfter[0], 7);
    EXPECT_EQ(shownAfter[1], 8);
    // The delay holds pictures back but drops none: the shown indices start 0, 1, 2.
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 3), (std::vector<int>{0, 1, 2}));
}
