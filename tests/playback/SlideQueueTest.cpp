/*
 * Exercises the slide queue behind a screen player using counter clips: one.mp4 runs one second
 * with indices 0 to 29 and three.mp4 runs three seconds, so the indices read from played frames
 * show where a clip started, looped or was cut. Tests drive the player refresh by refresh and
 * switch slides with goTo. They then inspect the queue's current base, its preloaded bases keyed
 * by media key, and how many items in those bases hold an open decoder. Throughout, a switch is
 * expected to hand over a base prepared ahead of time, so the first frame after it is the clip's
 * first.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "ShowSupport.h"
#include "base/Log.h"
#include "playback/FrameSourceAVQueue.h"
#include "playback/PlayerItemTag.h"

using namespace tolvane;
using namespace tolvane::playback;
using namespace tolvane::playback::testing;
using model::LayerEnding;

namespace {

// The whole area the picture fills; counter indices are read over all of it.
constexpr image::Rect kSlideScreen{0, 0, 160, 90};

class SlideQueue : public ShowTest {
  protected:
    void SetUp() override {
        // Clips and the picture are added before each test makes its own show from them.
        addClip("one.mp4", media::testing::counterClip1s());
        addClip("three.mp4", media::testing::counterClip3s());
        addPicture("picture.png", 160, 90);
    }
    // Items of `key` holding an open decoder (the first two of each player) in the queue's base
    // and its preloaded bases.
    static int openItemsOf(FrameSourceSlideQueue& q, const model::MediaKey& key) {
        // The queue's base comes first, then each preloaded base; sources that are not AV queues
        // contribute no items.
        std::vector<std::shared_ptr<FrameSource>> bases{q.base()};
        for (const auto& [medium, base] : q.preloadedBaseByMedia()) {
            bases.push_back(base);
        }
        int open = 0;
        for (const auto& base : bases) {
            const auto video = std::dynamic_pointer_cast<FrameSourceAVQueue>(base);
            const auto& items =
                video ? video->player().items() : std::vector<std::shared_ptr<media::PlayerItem>>{};
            for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 2); ++i) {
                const auto* tag = playback::tagOf(*items[i]);
                // An item without a tag, or tagged with another key, adds nothing.
                open += tag && tag->key == key ? 1 : 0;
            }
        }
        return open;
    }
    // Counts "currentSlideDidChange" of one queue.
    base::ScopedObserver countSlideChanges(FrameSourceSlideQueue& q, int& count) {
        // The caller must keep the returned observer alive for counting to go on, and `count` is
        // captured by reference, so it must outlive that observer.
        return base::NotificationCenter::defaultCenter().observe(
            std::string(kCurrentSlideDidChange), &q,
            [&count](const base::Notification&) { ++count; });
    }
};

TEST_F(SlideQueue, ControllerChangeTakesThePrerolledBaseAndStartsItAtItsFirstFrame) {
    makeShow(showRecord(
        {{"s1", {{"a", videoLayer("one.mp4")}}}, {"s2", {{"b", videoLayer("three.mp4")}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    ASSERT_EQ(q.preloadedBaseByMedia().size(), 2u);
    // The base preloaded for s2's medium is kept so the switch can be checked to hand over that
    // very object.
    const auto ready = q.preloadedBaseByMedia().at(*slideNamed("s2")->baseLayer({})->mediaKey());

    auto shown = play(*p, 21, kSlideScreen);
    p->goTo(slideNamed("s2"));
    EXPECT_EQ(q.base(), ready);  // no medium opened at the switch
    const auto after = play(*p, 20, kSlideScreen);
    shown.insert(shown.end(), after.begin(), after.end());
    // 21 refreshes of s1, then 20 of s2. runStarts {0, 0} means each slide's run began at index 0
    // with no gap or repeat inside it.
    EXPECT_EQ(runStarts(shown), (std::vector<int>{0, 0})) << ::testing::PrintToString(shown);
    // The medium handed out gets a fresh preloaded base on the next turn.
    queue.runUntilIdle();
    EXPECT_EQ(q.preloadedBaseByMedia().size(), 2u);
    EXPECT_NE(q.preloadedBaseByMedia().at(*slideNamed("s2")->baseLayer({})->mediaKey()), ready);
}

TEST_F(SlideQueue, ALoopingVideosWaitingItemIsItsReadyBaseForTheWayBack) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::loop)}}},
                         {"s2", {{"b", videoLayer("three.mp4")}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    const auto looped = *slideNamed("s1")->baseLayer({})->mediaKey();
    // 75 refreshes of a one-second clip pass one wrap, so the runs start at 0 and again at 0 after
    // the wrap.
    auto shown = play(*p, 75, kSlideScreen);  // through one wrap
    EXPECT_EQ(runStarts(shown), (std::vector<int>{0, 0})) << ::testing::PrintToString(shown);
    queue.runUntilIdle();
    // The playing item and the one waiting for the wrap; no third decoder kept for a go-to.
    EXPECT_EQ(openItemsOf(q, looped), 2);
    // While s1 loops, its waiting item stands in as the ready base, so the preloaded map has no
    // entry for the clip, yet hasReadyBaseFor reports one.
    EXPECT_FALSE(q.preloadedBaseByMedia().contains(looped));
    EXPECT_TRUE(q.hasReadyBaseFor(looped));

    p->goTo(slideNamed("s2"));
    play(*p, 10, kSlideScreen);
    queue.runUntilIdle();
    // Left behind, the waiting item is the clip's ready base, at its start.
    ASSERT_TRUE(q.preloadedBaseByMedia().contains(looped));
    const auto ready = q.preloadedBaseByMedia().at(looped);
    // The ready base holds one open item of the clip, and the playing s2 base holds none.
    EXPECT_EQ(openItemsOf(q, looped), 1);
    EXPECT_FALSE(ready->currentFrame.has_value());  // nothing of where it was left

    p->goTo(slideNamed("s1"));
    EXPECT_EQ(q.base(), ready);  // no medium opened at the switch
    const auto first = refresh(*p);
    ASSERT_TRUE(first && first->image);
    EXPECT_EQ(shownIndex(*first->image, kSlideScreen), 0);
    shown = play(*p, 75, kSlideScreen);
    // The first frame after the return was index 0, so the following run starts at 1 and then
    // wraps to 0, giving runStarts {1, 0}.
    EXPECT_EQ(runStarts(shown), (std::vector<int>{1, 0})) << ::testing::PrintToString(shown);
    queue.runUntilIdle();
    EXPECT_EQ(openItemsOf(q, looped), 2);
    // Back to playing, the clip again has two open items, and the map holds only the other clip's
    // base.
    EXPECT_EQ(q.preloadedBaseByMedia().size(), 1u);  // the other clip's
}

TEST_F(SlideQueue, TheBaseALoopLeavesIsTheClipsReadyBaseAtOnce) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::loop)}}},
                         {"s2", {{"b", videoLayer("three.mp4")}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    const auto looped = *slideNamed("s1")->baseLayer({})->mediaKey();
    play(*p, 10, kSlideScreen);
    queue.runUntilIdle();
    // The base is taken before goTo and checked before runUntilIdle, so the map entry must be that
    // same object within this one turn.
    const auto left = q.base();
    p->goTo(slideNamed("s2"));
    // Within the same turn, before anything posted could open the clip afresh.
    ASSERT_TRUE(q.preloadedBaseByMedia().contains(looped));
    EXPECT_EQ(q.preloadedBaseByMedia().at(looped), left);
    p->goTo(slideNamed("s1"));
    EXPECT_EQ(q.base(), left);
    const auto first = refresh(*p);
    ASSERT_TRUE(first && first->image);
    EXPECT_EQ(shownIndex(*first->image, kSlideScreen), 0);
}

TEST_F(SlideQueue, AnotherSlideOfTheClipALoopLeftPlaysItOnceAndStaysItsOwn) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::loop)}}},
                         {"s2", {{"b", videoLayer("three.mp4")}}},
                         {"s3", {{"c", videoLayer("one.mp4", LayerEnding::showLastFrame)}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    // s3 uses the same file as s1 but holds its last frame instead of looping.
    ASSERT_TRUE(slideNamed("s3")->baseLayer({})->mediaURL());
    play(*p, 20, kSlideScreen);
    queue.runUntilIdle();
    // Passing through s2 leaves s1's looping base behind as the clip's ready base before s3 is
    // shown.
    p->goTo(slideNamed("s2"));
    p->goTo(slideNamed("s3"));
    // 100 refreshes outlast the clip's 30 indices, so a sorted run from 0 to 29 shows it played
    // once and held; a wrap would break the order.
    const auto shown = play(*p, 100, kSlideScreen);
    // Once through and held on its last picture: the left base carries nothing of the loop.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 29);
    EXPECT_TRUE(q.slide() == slideNamed("s3")) << "the show went back to the looping slide";
}

TEST_F(SlideQueue, TwoLoopingVideosTakeTurnsWithOneReadyBaseBetweenThem) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::loop)}}},
                         {"s2", {{"b", videoLayer("three.mp4", LayerEnding::loop)}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    const auto one = *slideNamed("s1")->baseLayer({})->mediaKey();
    const auto three = *slideNamed("s2")->baseLayer({})->mediaKey();
    play(*p, 10, kSlideScreen);
    for (const char* to : {"s2", "s1", "s2", "s1"}) {
        SCOPED_TRACE(to);
        // The key of the clip that the target slide shows, picked by slide name.
        const auto key = std::string(to) == "s1" ? one : three;
        queue.runUntilIdle();
        // Exactly one ready base is expected, for the clip about to be shown, and the switch must
        // take it.
        ASSERT_EQ(q.preloadedBaseByMedia().size(), 1u);
        ASSERT_TRUE(q.preloadedBaseByMedia().contains(key));
        const auto ready = q.preloadedBaseByMedia().at(key);
        p->goTo(slideNamed(to));
        EXPECT_EQ(q.base(), ready);
        const auto first = refresh(*p);
        ASSERT_TRUE(first && first->image);
        EXPECT_EQ(shownIndex(*first->image, kSlideScreen), 0);
        play(*p, 10, kSlideScreen);
        queue.runUntilIdle();
        // Two open items of the clip playing, one of the other: none kept twice.
        EXPECT_EQ(openItemsOf(q, key), 2);
        // The clip just left keeps a single open item, as its ready base.
        EXPECT_EQ(openItemsOf(q, key == one ? three : one), 1);
    }
}

TEST_F(SlideQueue, ALoopingVideoThatStopsLoopingGetsItsPreloadedBaseBack) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::loop)}}},
                         {"s2", {{"b", videoLayer("three.mp4")}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    const auto& layer = slideNamed("s1")->baseLayer({});
    const auto looped = *layer->mediaKey();
    play(*p, 3, kSlideScreen);
    // While s1 loops, the only preloaded base is s2's; the looping clip has none of its own.
    EXPECT_EQ(q.preloadedBaseByMedia().size(), 1u);

    model::LayerState change;
    change.end = LayerEnding::showLastFrame;
    // Turning the loop off is expected to give the clip a preloaded base again, and turning it
    // back on to drop it; two open items are counted in both cases.
    layer->readState(change);
    queue.runUntilIdle();
    EXPECT_TRUE(q.preloadedBaseByMedia().contains(looped));
    EXPECT_EQ(openItemsOf(q, looped), 2);  // the playing item and the preloaded base's

    change.end = LayerEnding::loop;
    layer->readState(change);
    queue.runUntilIdle();
    EXPECT_FALSE(q.preloadedBaseByMedia().contains(looped));
    EXPECT_EQ(openItemsOf(q, looped), 2);
}

TEST_F(SlideQueue, ALoopingVideoTurnedBackwardLoopsItsOwnClipBackward) {
    // When the direction changes: while another slide shows (the show then goes back), or while
    // the looping slide itself shows (staying, or leaving and coming back). The layer re-read
    // counts as not loaded until an owner's loading pass finds its medium again; none runs here.
    enum class Change { whileAway, whileShowing, beforeLeaving };
    // Each pass builds a new show and player, and the end of the loop body drops both so the next
    // pass starts clean.
    for (const Change when : {Change::whileAway, Change::whileShowing, Change::beforeLeaving}) {
        SCOPED_TRACE(when == Change::whileAway      ? "while away"
                     : when == Change::whileShowing ? "while showing"
                                                    : "before leaving");
        makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::loop)}}},
                             {"s2", {{"b", videoLayer("three.mp4")}}}}));
        auto p = player(kSlideScreen);
        auto& q = *p->base();
        const auto& layer = slideNamed("s1")->baseLayer({});
        const auto turnBackward = [&layer] {
            model::LayerState change;
            change.play = model::LayerPlaybackDirection::backward;
            layer->readState(change);
        };
        // whileAway plays s1, goes to s2, turns backward and returns; whileShowing turns backward
        // without leaving; beforeLeaving turns backward, plays, then leaves and returns.
        play(*p, 10, kSlideScreen);
        if (when == Change::beforeLeaving) {
            turnBackward();
            play(*p, 10, kSlideScreen);
        }
        if (when != Change::whileShowing) {
            p->goTo(slideNamed("s2"));
            play(*p, 10, kSlideScreen);
        }
        if (when != Change::beforeLeaving) {
            turnBackward();
        }
        if (when != Change::whileShowing) {
            p->goTo(slideNamed("s1"));
        }
        // Three turns of the one-second clip.
        auto shown = play(*p, 180, kSlideScreen);
        EXPECT_TRUE(q.slide() == slideNamed("s1"));
        // A wrap may process its first picture once more; that is no picture of another clip.
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        EXPECT_GE(shown.size(), 60u) << ::testing::PrintToString(shown);
        int wraps = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // A failure is an index outside 0 to 29, or a step that is neither one down nor the
            // wrap from 0 to 29; for example 2, 1, 0, 29, 28 passes, while 2, 3 fails.
            if (shown[i] < 0 || shown[i] > 29 ||
                (i > 0 && shown[i] != shown[i - 1] - 1 && !(shown[i - 1] == 0 && shown[i] == 29))) {
                ADD_FAILURE() << "at " << i << ": " << ::testing::PrintToString(shown);
                break;
            }
            // Down to its first picture, then on from its last.
            wraps += i > 0 && shown[i] == 29 ? 1 : 0;
        }
        // Three seconds of a one-second clip should bring at least two wraps up to 29.
        EXPECT_GE(wraps, 2) << ::testing::PrintToString(shown);
        if (when != Change::whileShowing && !shown.empty()) {
            // Back on a backward slide, the clip starts from its end.
            EXPECT_EQ(shown.front(), 29) << ::testing::PrintToString(shown);
        }
        // The player and show are dropped and the queue drained, so nothing posted in this pass
        // runs during the next.
        p.reset();
        composition.reset();
        queue.runUntilIdle();
    }
}

TEST_F(SlideQueue, VideoMovingOnQueuesTheNextSlideOnTheSamePlayerWithoutAGap) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::goNextSlide)}}},
                         {"s2", {{"b", videoLayer("three.mp4")}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    int changes = 0;
    auto watch = countSlideChanges(q, changes);
    auto shown = play(*p, 1, kSlideScreen);
    const auto video = q.base();
    // After one refresh the AV queue is expected to hold two items: the slide's clip and the next
    // one queued behind it.
    ASSERT_EQ(dynamic_cast<FrameSourceAVQueue&>(*video).player().items().size(), 2u);

    const auto more = play(*p, 99, kSlideScreen);
    shown.insert(shown.end(), more.begin(), more.end());
    // s1 counts 0 to 29, then s2 starts at 0 at once, with one slide change and the same base
    // object.
    EXPECT_EQ(runStarts(shown), (std::vector<int>{0, 0}));
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 30), counting(0, 29));
    EXPECT_EQ(q.slide(), slideNamed("s2"));
    EXPECT_EQ(q.base(), video);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p->canvasInfo().slideID, "s2");
}

TEST_F(SlideQueue, VideoEndingOnAStillSlideShowsThePictureRightAfterItsLastFrame) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::goNextSlide)}}},
                         {"s2", {{"b", pictureLayer("picture.png")}}}}));
    auto p = player(kSlideScreen);
    std::vector<int> indices;
    std::optional<Frame> firstPicture;
    // The loop stops at the first image after the queue has moved off s1, so firstPicture is the
    // frame right after the clip's last.
    for (int i = 0; i < 80 && !firstPicture; ++i) {
        auto f = refresh(*p);
        if (!f || !f->image) {
            continue;
        }
        if (p->base()->slide() == slideNamed("s1")) {
            indices.push_back(shownIndex(*f->image, kSlideScreen));
        } else {
            firstPicture = f;
        }
    }
    // Each index from 0 to 29 appears exactly once before the still, so no frame was dropped or
    // repeated at the handover.
    EXPECT_EQ(indices, counting(0, 29));
    ASSERT_TRUE(firstPicture);
    EXPECT_EQ(colourAt(*firstPicture->image, 10, 80), 'R');
    EXPECT_EQ(colourAt(*firstPicture->image, 150, 10), 'Y');
}

TEST_F(SlideQueue, VideoMovingOnFromTheLastSlideEndsWithNoSlide) {
    makeShow(showRecord({{"s1", {{"a", videoLayer("one.mp4", LayerEnding::goNextSlide)}}}}));
    auto p = player(kSlideScreen);
    const auto shown = play(*p, 90, kSlideScreen);
    // At least the 30 counter frames plus one frame after the end.
    ASSERT_GE(shown.size(), 31u);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 30), counting(0, 29));
    EXPECT_EQ(p->base()->slide(), nullptr);
    EXPECT_EQ(p->canvasInfo().slideID, std::nullopt);
    // Black from then on.
    ASSERT_TRUE(p->currentFrame && p->currentFrame->image);
    EXPECT_EQ(colourAt(*p->currentFrame->image, 80, 45), 'K');
}

TEST_F(SlideQueue, GoToFollowsTheRulesForSlidesAndPositions) {
    makeShow(showRecord(
        {{"s1", {{"a", videoLayer("three.mp4")}}}, {"s2", {{"b", pictureLayer("picture.png")}}}}));
    // A second composition from the same container supplies a slide that the player's show does
    // not own.
    auto other = model::Composition::make(
        container, nullptr, showRecord({{"x", {{"c", pictureLayer("picture.png")}}}}));
    auto p = player(kSlideScreen);
    auto& q = *p->base();
    int changes = 0;
    auto watch = countSlideChanges(q, changes);
    std::vector<int> shown = play(*p, 40, kSlideScreen);
    q.goTo(slideNamed("s1"));  // the current slide, no position: plays on
    auto more = play(*p, 10, kSlideScreen);
    shown.insert(shown.end(), more.begin(), more.end());
    q.goTo(slideNamed("s1"), 0.0);  // restarts without a slide change
    more = play(*p, 10, kSlideScreen);
    shown.insert(shown.end(), more.begin(), more.end());
    // Over these 60 frames, the first goTo must cause no break and the second exactly one restart
    // at 0.
    EXPECT_EQ(runStarts(shown), (std::vector<int>{0, 0})) << ::testing::PrintToString(shown);
    EXPECT_EQ(changes, 0);

    // Another show's slide is ignored with its position; the player logs and shows no slide.
    q.goTo(other->slides().front(), 0.0);
    EXPECT_EQ(q.slide(), slideNamed("s1"));
    more = play(*p, 4, kSlideScreen);
    ASSERT_FALSE(more.empty());
    // Playback goes on from the next index, so the position 0.0 was not applied.
    EXPECT_EQ(more.front(), shown.back() + 1);
    p->goTo(other->slides().front());
    EXPECT_EQ(q.slide(), slideNamed("s1"));
    EXPECT_EQ(changes, 0);
    // Through the player too, a refused slide takes its position with it: no seek.
    {
        // The capture covers only this block, so the error from the player's goTo with a position
        // is the one error expected.
        base::ScopedLogCapture log;
        const auto before = play(*p, 2, kSlideScreen);
        ASSERT_FALSE(before.empty());
        p->goTo(other->slides().front(), 2.0);
        more = play(*p, 2, kSlideScreen);
        ASSERT_FALSE(more.empty());
        EXPECT_EQ(more.front(), before.back() + 1);
        EXPECT_EQ(log.errors(), std::vector<std::string>{"*** ERROR .playback: " +
                                                         std::string(kCannotGoToForeignSlide)});
    }
    EXPECT_EQ(q.slide(), slideNamed("s1"));
    EXPECT_EQ(changes, 0);

    q.goTo(slideNamed("s2"));
    // Moving to s2 is the first real slide change; slideAfter gives nullptr both for the last
    // slide and for a slide of another show.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(q.slideAfter(slideNamed("s1")), slideNamed("s2"));
    EXPECT_EQ(q.slideAfter(slideNamed("s2")), nullptr);
    EXPECT_EQ(q.slideAfter(other->slides().front()), nullptr);
}

TEST_F(SlideQueue, SameMediumSharesOnePreloadedBaseAndOtherTrimPointsGetTheirOwn) {
    auto trimmed = videoLayer("three.mp4");
    trimmed.inTimeTrim = 1.0;
    makeShow(
        showRecord({{"s1", {{"a", videoLayer("three.mp4")}, {"p", pictureLayer("picture.png")}}},
                    {"s2", {{"b", videoLayer("three.mp4")}}},
                    {"s3", {{"c", trimmed}}}}));
    auto p = player(kSlideScreen);
    // Three bases are expected: s1 and s2 share one for the untrimmed clip, s3's trimmed clip has
    // its own, and the picture on s1 has one.
    EXPECT_EQ(p->base()->preloadedBaseByMedia().size(), 3u);
}

}  // namespace
