#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "image/cpu/ReferenceRenderer.h"
#include "media/player/Fixtures.h"
#include "playback/FrameSourceAVQueue.h"

using namespace tolvane;
using namespace tolvane::playback;
using media::ActionAtItemEnd;
using media::PlayerItem;

namespace {

// The index a counter clip's picture shows: eight stripes, bit 0 at the left, white for 1.
int shownIndex(const image::Image& picture) {
    const image::Rect e = picture.extent();
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const double x = e.x + (bit + 0.5) * e.width / 8;
        const image::Rgba px =
            image::cpu::renderReference(picture, {std::floor(x), e.y + e.height / 2, 1, 1})
                .at(0, 0);
        if (px.r > 0.5f) {
            index |= 1 << bit;
        }
    }
    return index;
}

std::vector<int> range(int from, int to) {  // inclusive, either direction
    std::vector<int> values;
    for (int i = from;; i += from <= to ? 1 : -1) {
        values.push_back(i);
        if (i == to) {
            break;
        }
    }
    return values;
}

struct CountingDelegate : FrameSourceDelegate {
    int ends = 0;
    std::function<void()> onEnd;
    void frameSourceDidReachEnd(FrameSource&) override {
        ++ends;
        if (onEnd) {
            onEnd();
        }
    }
};

// A source over a synchronous player on a fake clock, refreshed the way a layer refreshes its
// base: vsync, then acquireFrame, at 60 Hz.
struct Harness {
    explicit Harness(bool synchronousDecoding = true)
        : source(std::make_shared<FrameSourceAVQueue>(
              media::QueuePlayer::Options{&clock, synchronousDecoding, nullptr, {}}, center)) {
        source->delegate = delegate;
        const void* sender = static_cast<FrameSource*>(source.get());
        stalledToken = center.observe(std::string(kFrameSourceAVQueuePipelineStalled), sender,
                                      [this](const base::Notification&) { ++stalled; });
        changedToken = center.observe(std::string(kFrameSourceAVQueueChangedItem), sender,
                                      [this](const base::Notification&) { ++changedItem; });
    }

    std::shared_ptr<PlayerItem> append(const std::string& path, media::TimeRange r = {}) {
        auto item = PlayerItem::file(path, r);
        const auto& items = source->player().items();
        EXPECT_TRUE(source->insert(item, items.empty() ? nullptr : items.back()));
        return item;
    }

    // One refresh at host time h: the index of the new picture, or none.
    std::optional<int> refresh(double h) {
        clock.set(h);
        source->vsync(h);
        if (!source->acquireFrame(h)) {
            return std::nullopt;
        }
        return shownIndex(*source->currentFrame->image);
    }

    std::vector<int> play(double from, double seconds) {
        std::vector<int> shown;
        const int refreshes = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i <= refreshes; ++i) {
            if (const auto index = refresh(from + i / 60.0)) {
                shown.push_back(*index);
            }
        }
        return shown;
    }

    base::FakeClock clock{100.0};
    base::NotificationCenter center;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<FrameSourceAVQueue> source;
    int stalled = 0;
    int changedItem = 0;
    base::ScopedObserver stalledToken;
    base::ScopedObserver changedToken;
};

TEST(FrameSourceAVQueue, PlaysEveryFrameOnceAndParksAtTheEndWithOneCallback) {
    Harness h;
    h.append(media::testing::counterClip1s());
    h.source->setRate(1);
    ASSERT_TRUE(h.source->stallingDelay);
    EXPECT_DOUBLE_EQ(*h.source->stallingDelay, 1.01);
    EXPECT_TRUE(h.source->endBoundaryObserver());
    EXPECT_EQ(h.source->player().actionAtItemEnd(), ActionAtItemEnd::none);

    EXPECT_EQ(h.play(100.0, 2.0), range(0, 29));
    EXPECT_EQ(h.delegate->ends, 1);
    EXPECT_EQ(h.source->player().rate(), 0.0f);
    EXPECT_EQ(h.source->rate(), 1.0f);  // the owner decides what happens next
    EXPECT_DOUBLE_EQ(*h.source->currentTime(), 1.0);
    EXPECT_FALSE(h.source->stallingDelay);  // parked on purpose, not stalled

    const Frame& last = *h.source->currentFrame;
    EXPECT_FALSE(last.dimmed);
    EXPECT_FALSE(last.wantsExtendedDynamicRange);
    EXPECT_EQ(last.blending, model::LayerBlending::normal);
    EXPECT_EQ(last.image->extent().width, 160);
    EXPECT_EQ(last.image->extent().height, 90);

    // Standing at the end brings nothing new and no second call-back; an owner that pauses the
    // parked source changes nothing either.
    EXPECT_TRUE(h.play(102.1, 1.0).empty());
    h.source->setRate(0);
    EXPECT_FALSE(h.source->stallingDelay);
    EXPECT_TRUE(h.play(103.2, 0.5).empty());
    EXPECT_EQ(h.delegate->ends, 1);

    // Started again at the end, it reports the end again.
    h.source->setRate(1);
    h.play(104.0, 0.1);
    EXPECT_EQ(h.delegate->ends, 2);
}

TEST(FrameSourceAVQueue, PlayingBackwardParksAtTheStartWithOneCallback) {
    Harness h;
    h.append(media::testing::counterClip3s());
    h.source->seek(0.5);
    h.source->setRate(-1);
    EXPECT_EQ(h.play(100.0, 1.0), range(15, 0));
    EXPECT_EQ(h.delegate->ends, 1);
    EXPECT_EQ(h.source->player().rate(), 0.0f);
    EXPECT_DOUBLE_EQ(*h.source->currentTime(), 0.0);
    EXPECT_FALSE(h.source->stallingDelay);
    h.play(101.1, 0.5);
    EXPECT_EQ(h.delegate->ends, 1);
}

TEST(FrameSourceAVQueue, TwoQueuedItemsAdvanceWithoutAnEndObserver) {
    Harness h;
    h.append(media::testing::counterClip1s());
    EXPECT_TRUE(h.source->endBoundaryObserver());
    h.append(media::testing::counterClip1s());
    EXPECT_FALSE(h.source->endBoundaryObserver());
    EXPECT_EQ(h.source->player().actionAtItemEnd(), ActionAtItemEnd::advance);
    EXPECT_DOUBLE_EQ(h.source->queuedDuration(), 1.0);
    h.source->setRate(1);

    // The first item became current when it was queued.
    h.refresh(100.0);
    EXPECT_EQ(h.changedItem, 1);

    std::vector<int> expected = range(1, 29);
    const std::vector<int> second = range(0, 29);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(h.play(100.0 + 1 / 60.0, 3.0), expected);  // gapless, nothing repeated
    EXPECT_EQ(h.changedItem, 2);
    // The last item got the end observer when it became current, and its end was reported.
    EXPECT_EQ(h.source->player().items().size(), 1u);
    EXPECT_EQ(h.source->player().actionAtItemEnd(), ActionAtItemEnd::none);
    EXPECT_DOUBLE_EQ(h.source->queuedDuration(), 0.0);
    EXPECT_EQ(h.delegate->ends, 1);
}

TEST(FrameSourceAVQueue, RateRules) {
    struct Case {
        float rate;
        std::optional<double> stallingDelay;
    };
    for (const Case& c : {Case{1, 1.01}, Case{0.5, 2.02}, Case{2, 0.505}, Case{-1, 1.01},
                          Case{-0.25, 4.04}, Case{0, std::nullopt}}) {
        Harness h;
        h.append(media::testing::counterClip3s());
        h.source->setRate(c.rate == 0 ? 1 : 0.75f);  // start from another rate
        h.source->setRate(c.rate);
        EXPECT_EQ(h.source->player().rate(), c.rate);
        ASSERT_EQ(h.source->stallingDelay.has_value(), c.stallingDelay.has_value()) << c.rate;
        if (c.stallingDelay) {
            EXPECT_DOUBLE_EQ(*h.source->stallingDelay, *c.stallingDelay) << c.rate;
        }
    }

    // The rate the player already has changes nothing, not even the observers.
    Harness h;
    h.append(media::testing::counterClip3s());
    h.source->setRate(1);
    const auto observer = h.source->endBoundaryObserver();
    h.source->stallingDelay = 7;
    h.source->setRate(1);
    EXPECT_EQ(h.source->endBoundaryObserver(), observer);
    EXPECT_EQ(h.source->stallingDelay, 7);
    // Another rate re-installs them.
    h.source->setRate(2);
    EXPECT_NE(h.source->endBoundaryObserver(), observer);
}

TEST(FrameSourceAVQueue, PrerollStates) {
    // Wanted, but paused with a queued item: no preroll.
    {
        Harness h;
        h.append(media::testing::counterClip1s());
        h.source->setWantsPrerolling(true);
        EXPECT_FALSE(h.source->isPrerolling());
        h.refresh(100.0);
        EXPECT_FALSE(h.source->isPrerolled());
    }
    // Running: idle -> prerolling -> prerolled; a new first item starts over.
    {
        Harness h;
        h.append(media::testing::counterClip1s());
        h.source->setRate(1);
        EXPECT_FALSE(h.source->isPrerolling());  // not wanted yet
        h.source->setWantsPrerolling(true);
        EXPECT_TRUE(h.source->isPrerolling());
        h.source->setWantsPrerolling(true);  // one request at a time
        h.refresh(100.0);
        EXPECT_FALSE(h.source->isPrerolling());
        EXPECT_TRUE(h.source->isPrerolled());
        EXPECT_FALSE(h.source->prerollFailed());

        h.source->player().removeAllItems();
        EXPECT_TRUE(h.source->insert(PlayerItem::file(media::testing::counterClip1s()), nullptr));
        EXPECT_FALSE(h.source->isPrerolled());
        EXPECT_TRUE(h.source->isPrerolling());
        h.refresh(100.1);
        EXPECT_TRUE(h.source->isPrerolled());
    }
    // Nothing to preroll: failed for good, and the source still plays.
    {
        Harness h;
        h.append(media::testing::counterClip1s());
        h.refresh(100.0);
        h.source->player().removeAllItems();
        h.source->setWantsPrerolling(true);
        EXPECT_TRUE(h.source->isPrerolling());
        h.refresh(100.0);
        EXPECT_TRUE(h.source->prerollFailed());
        EXPECT_FALSE(h.source->isPrerolled());
        h.append(media::testing::counterClip1s());
        h.source->setRate(1);
        EXPECT_FALSE(h.source->isPrerolling());
        EXPECT_EQ(h.play(100.0 + 1 / 60.0, 0.5), range(0, 15));
    }
}

TEST(FrameSourceAVQueue, FailedPlayerIsAnnouncedAndShowsNothing) {
    Harness h;
    h.source->insert(PlayerItem::file("/nonexistent/clip.mov"), nullptr);
    h.source->setRate(1);
    EXPECT_FALSE(h.refresh(100.0));
    EXPECT_EQ(h.stalled, 1);
    EXPECT_FALSE(h.refresh(100.1));
    EXPECT_EQ(h.stalled, 1);
    EXPECT_EQ(h.delegate->ends, 0);
}

TEST(FrameSourceAVQueue, EmptyQueueAndRefusedItems) {
    Harness h;
    EXPECT_FALSE(h.refresh(100.0));
    EXPECT_FALSE(h.source->duration());
    EXPECT_DOUBLE_EQ(*h.source->currentTime(), 0.0);
    h.source->updateObservers();
    EXPECT_FALSE(h.source->endBoundaryObserver());

    const auto item = h.append(media::testing::counterClip1s());
    EXPECT_DOUBLE_EQ(*h.source->duration(), 1.0);
    EXPECT_EQ(item->outputs().size(), 1u);
    // Queued already, or after an item of another queue: refused, and no output is added.
    EXPECT_FALSE(h.source->insert(item, nullptr));
    EXPECT_FALSE(h.source->insert(PlayerItem::file(media::testing::counterClip1s()),
                                  PlayerItem::file(media::testing::counterClip1s())));
    EXPECT_EQ(item->outputs().size(), 1u);
    EXPECT_EQ(h.source->player().items().size(), 1u);

    h.refresh(100.0);
    const int before = h.changedItem;
    h.source->player().removeAllItems();
    EXPECT_FALSE(h.refresh(100.1));
    EXPECT_EQ(h.changedItem, before + 1);
    EXPECT_FALSE(h.source->endBoundaryObserver());
}

TEST(FrameSourceAVQueue, SeeksAndTimes) {
    Harness h;
    h.append(media::testing::counterClip3s());
    h.source->setRate(1);
    h.source->seek(0.5);
    EXPECT_EQ(h.refresh(100.0), 15);
    EXPECT_NEAR(*h.source->currentTime(), 0.5, 1e-9);
    // A seek onto the picture already shown brings nothing new.
    h.source->seek(0.51);
    EXPECT_FALSE(h.refresh(100.0));
    // Unknown or endless positions are no place to go.
    h.source->seek(std::numeric_limits<double>::quiet_NaN());
    h.source->seek(std::numeric_limits<double>::infinity());
    EXPECT_NEAR(*h.source->currentTime(), 0.51, 1e-9);
    // Beyond the end lands on the end.
    h.source->seek(10);
    EXPECT_DOUBLE_EQ(*h.source->currentTime(), 3.0);
    // The base class forgets its last update on a seek; a video source keeps it.
    h.source->lastUpdateDate = 42;
    h.source->seek(1.0);
    EXPECT_EQ(h.source->lastUpdateDate, 42);
}

TEST(FrameSourceAVQueue, VolumeReachesThePlayerAndStartsSilent) {
    Harness h;
    EXPECT_EQ(h.source->player().volume(), 0.0f);
    h.source->setVolume(0.25f);
    EXPECT_EQ(h.source->volume(), 0.25f);
    EXPECT_EQ(h.source->player().volume(), 0.25f);
}

TEST(FrameSourceAVQueue, FramesAreOrientedAndMarkedForExtendedRange) {
    Harness rotated;
    rotated.append(media::testing::rotatedClip());
    rotated.source->setRate(1);
    ASSERT_TRUE(rotated.refresh(100.0));
    EXPECT_EQ(rotated.source->currentFrame->image->extent().width, 90);
    EXPECT_EQ(rotated.source->currentFrame->image->extent().height, 160);

    Harness pq;
    pq.append(media::testing::pqClip());
    pq.source->setRate(1);
    ASSERT_TRUE(pq.refresh(100.0));
    EXPECT_TRUE(pq.source->currentFrame->wantsExtendedDynamicRange);
    EXPECT_EQ(pq.source->currentFrame->image->extent().width, 64);
}

TEST(FrameSourceAVQueue, StreamsGetTheirEndObserverOnceTheirLengthIsKnown) {
    // A live stream has no end: no observer, ever.
    {
        media::testing::LoopbackHttpServer server(media::testing::transportStream(), true);
        Harness h;
        h.source->insert(PlayerItem::stream(server.url()), nullptr);
        h.source->setRate(1);
        h.refresh(100.0);
        EXPECT_FALSE(h.source->duration());
        EXPECT_FALSE(h.source->endBoundaryObserver());
        h.play(100.0, 0.5);
        EXPECT_FALSE(h.source->endBoundaryObserver());
    }
    // A stream of known length opens on its decode thread after it was queued; its end is
    // still reported.
    {
        media::testing::LoopbackHttpServer server(media::testing::progressiveClip(), false);
        Harness h(false);
        h.source->insert(PlayerItem::stream(server.url()), nullptr);
        h.source->setRate(1);
        bool opened = false;
        // Bounded by a count of turns, never by a clock.
        for (int turn = 0; turn < 20000 && !opened; ++turn) {
            h.source->vsync(100.0);
            // The length follows the ready status by a few updates.
            const auto status = h.source->player().status();
            opened = status == media::PlayerStatus::failed ||
                     (status == media::PlayerStatus::readyToPlay && h.source->duration());
            if (!opened) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        ASSERT_EQ(h.source->player().status(), media::PlayerStatus::readyToPlay);
        ASSERT_TRUE(h.source->duration());
        EXPECT_TRUE(h.source->endBoundaryObserver());
        for (const double t : {100.5, 101.0, 101.5}) {
            h.clock.set(t);
            h.source->vsync(t);
        }
        EXPECT_EQ(h.delegate->ends, 1);
    }
}

TEST(FrameSourceAVQueue, RefreshesReportedALittleEarlyStillShowTheirPictures) {
    // A clip started at a refresh has its frames begin on refreshes. A display whose v-blank
    // times come a millisecond early now and then (an X server's timer) must not make those
    // frames a refresh late, nor the first frame of the next loop.
    Harness h;
    for (int i = 0; i < 3; ++i) {
        h.append(media::testing::counterClip1s());
    }
    h.source->setRate(1);
    std::optional<int> shown;
    std::vector<std::string> wrong;
    for (int i = 0; i < 2 * 60; ++i) {
        const double early = i % 3 == 0 ? 0.0012 : 0.0;
        if (const auto index = h.refresh(100.0 + i / 60.0 - early)) {
            shown = index;
        }
        const int due = (i / 2) % 30;
        if (shown != due) {
            wrong.push_back("refresh " + std::to_string(i) + ": frame " + std::to_string(due) +
                            " due, " + (shown ? std::to_string(*shown) : "none") + " shown");
        }
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(FrameSourceAVQueue, AClipStartedBetweenRefreshesKeepsAnEvenCadenceOnWanderingRefreshTimes) {
    // The refresh times a display link foretells wander by a couple of milliseconds either way
    // on a busy machine, and a clip is started whenever the main thread gets to it, often a
    // little after a refresh. Each frame of a 30 fps clip still shows on exactly two 60 Hz
    // refreshes, whichever phase the start came at: never 1-3 or 3-1.
    const auto refreshTime = [](int n) {
        const double wander = ((n * 7) % 9 - 4) * 0.5e-3;  // -2 ms to +2 ms
        return 100.0 + n / 60.0 + wander;
    };
    struct Case {
        int refreshesAtRest;  // before the start; none: started as it was made
        double startAfterRefresh;
    };
    for (const Case& c : {Case{4, 0.0005}, Case{4, 0.002}, Case{4, 0.004}, Case{4, 0.006},
                          Case{4, 0.012}, Case{4, 0.016}, Case{0, 0.002}, Case{0, 0.004}}) {
        Harness h;
        h.append(media::testing::counterClip3s());
        int n = 0;
        for (; n < c.refreshesAtRest; ++n) {
            h.refresh(refreshTime(n));
        }
        h.clock.set(100.0 + (n - 1) / 60.0 + c.startAfterRefresh);
        h.source->setRate(1);
        std::vector<std::pair<int, int>> firstShown;  // frame, refresh
        for (const int end = n + 2 * 60; n < end; ++n) {
            if (const auto index = h.refresh(refreshTime(n))) {
                firstShown.emplace_back(*index, n);
            }
        }
        ASSERT_GE(firstShown.size(), 55u) << c.startAfterRefresh;
        std::vector<std::string> uneven;
        for (std::size_t i = 1; i < firstShown.size(); ++i) {
            const auto [frame, refresh] = firstShown[i];
            const auto [before, beforeRefresh] = firstShown[i - 1];
            if (frame != before + 1 || refresh - beforeRefresh != 2) {
                uneven.push_back("frame " + std::to_string(frame) + " at refresh " +
                                 std::to_string(refresh) + ", frame " + std::to_string(before) +
                                 " at " + std::to_string(beforeRefresh));
            }
        }
        EXPECT_TRUE(uneven.empty())
            << "started " << c.startAfterRefresh * 1000 << " ms after a refresh, "
            << c.refreshesAtRest << " refreshes at rest: " << ::testing::PrintToString(uneven);
    }
}

TEST(FrameSourceAVQueue, AnOwnerMayLetGoOfTheSourceWhenToldOfTheEnd) {
    Harness h;
    h.append(media::testing::counterClip1s());
    h.source->setRate(1);
    std::weak_ptr<FrameSourceAVQueue> watched = h.source;
    FrameSourceAVQueue* raw = h.source.get();
    h.delegate->onEnd = [&] { h.source.reset(); };
    for (int i = 0; i <= 90 && !watched.expired(); ++i) {
        const double t = 100.0 + i / 60.0;
        h.clock.set(t);
        raw->vsync(t);
    }
    EXPECT_EQ(h.delegate->ends, 1);
    EXPECT_TRUE(watched.expired());
}

}  // namespace
