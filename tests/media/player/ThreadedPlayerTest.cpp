#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media/player/Fixtures.h"
#include "media/player/ItemPipeline.h"
#include "media/player/QueuePlayer.h"

namespace tolvane::media {
namespace {

using testing::eventually;

struct ThreadedHarness {
    std::shared_ptr<PlayerItem> append(const std::string& path) {
        auto item = PlayerItem::file(path);
        item->addOutput(std::make_shared<VideoOutput>());
        player.insert(item, player.items().empty() ? nullptr : player.items().back());
        return item;
    }

    // Waits until the medium is open (on the item's thread: a few updates later) and the
    // paused player is prerolled.
    bool prerollPaused() {
        const bool ready = eventually([&] {
            player.update(50.0);
            return player.status() == PlayerStatus::readyToPlay;
        });
        if (!ready) {
            return false;
        }
        bool prerolled = false;
        player.preroll(1, [&](bool finished) { prerolled = finished; });
        return eventually([&] {
            player.update(50.0);
            return prerolled;
        });
    }

    // Refreshes at 60 Hz; at each refresh waits until the picture due is decoded.
    std::vector<int> play(double from, double seconds) {
        std::vector<int> shown;
        double last = std::nan("");
        for (int i = 0; i <= static_cast<int>(seconds * 60 + 0.5); ++i) {
            const double host = from + i / 60.0;
            clock.set(host);
            player.update(host);
            VideoOutput& output = *player.currentItem()->outputs().front();
            const double t = output.itemTimeForHostTime(host);
            const double due = std::floor(t * 30 + 1e-6) / 30;  // in either direction
            const bool ok = eventually([&] {
                if (output.hasNewFrameForItemTime(t)) {
                    const auto frame = output.copyFrameForItemTime(t);
                    last = frame->pts;
                    shown.push_back(testing::frameIndex(*frame));
                }
                return std::abs(last - due) < 1e-6;
            });
            EXPECT_TRUE(ok) << "no picture for " << t;
        }
        return shown;
    }

    base::FakeClock clock{50.0};
    QueuePlayer player{QueuePlayer::Options{&clock, false, nullptr, {}}};
};

TEST(ThreadedPlayer, PrerollsSeeksAndPlaysEveryFrameInOrder) {
    ThreadedHarness h;
    h.append(testing::counterClip3s());
    ASSERT_TRUE(h.prerollPaused());

    bool sought = false;
    h.player.seek(1.5, 0, 0, [&](bool finished) { sought = finished; });
    ASSERT_TRUE(eventually([&] {
        h.player.update(50.0);
        return sought;
    }));
    h.player.setRate(1);
    std::vector<int> expected;
    for (int i = 45; i <= 75; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(h.play(50.0, 1.0), expected);

    h.player.setRate(-1);
    expected.clear();
    for (int i = 74; i >= 45; --i) {
        expected.push_back(i);
    }
    EXPECT_EQ(h.play(51.0 + 1.0 / 60, 1.0 - 1.0 / 60), expected);
}

// Items that wait, the current one of a paused player and the next one of any player, keep the
// pictures of the time they show; the current one takes its full lead once the player plays.
TEST(ThreadedPlayer, OnlyThePlayingItemDecodesAhead) {
    ThreadedHarness h;
    const auto first = h.append(testing::counterClip3s());
    const auto second = h.append(testing::counterClip3s());
    ASSERT_TRUE(h.prerollPaused());
    EXPECT_EQ(first->queuedPictures(), ItemPipeline::kWaitingQueue);

    h.player.setRate(1);
    EXPECT_TRUE(eventually([&] { return first->queuedPictures() >= ItemPipeline::kVideoQueue; }))
        << "the playing item has " << first->queuedPictures() << " pictures queued";
    EXPECT_TRUE(eventually([&] { return second->queuedPictures() == ItemPipeline::kWaitingQueue; }))
        << "the next item has " << second->queuedPictures() << " pictures queued";
}

TEST(ThreadedPlayer, AdvancesThroughPreparedItems) {
    ThreadedHarness h;
    for (int i = 0; i < 3; ++i) {
        h.append(testing::counterClip1s());
    }
    int changes = 0;
    h.player.setCurrentItemHandler([&] { ++changes; });
    h.player.update(50.0);
    changes = 0;
    h.player.setRate(1);
    const auto shown = h.play(50.0, 2.99);
    ASSERT_EQ(shown.size(), 90u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], static_cast<int>(i % 30)) << i;
    }
    EXPECT_EQ(changes, 2);
}

TEST(ThreadedPlayer, PlaysOnWhenRefreshesComeBackLateWhileAPrerollIsPending) {
    // An output starts the clock before the preroll it asked for is done; a busy machine then
    // holds its refreshes up for a second, past every picture the decode thread had queued.
    ThreadedHarness h;
    h.append(testing::counterClip3s());
    ASSERT_TRUE(eventually([&] {
        h.player.update(50.0);
        return h.player.status() == PlayerStatus::readyToPlay;
    }));
    bool prerolled = false;
    h.player.preroll(1, [&](bool finished) { prerolled = finished; });
    h.player.setRate(1);
    VideoOutput& output = *h.player.currentItem()->outputs().front();
    ASSERT_TRUE(eventually([&] { return output.hasNewFrameForItemTime(0); }));
    // Time for the decode thread to fill its queue and go to sleep on it. (Only how surely a
    // lost wake-up shows depends on this; the outcome does not.)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    for (int i = 0; i < 30; ++i) {
        const double host = 51.0 + i / 60.0;
        h.clock.set(host);
        h.player.update(host);
        const double t = output.itemTimeForHostTime(host);
        const int due = static_cast<int>(std::floor(t * 30 + 1e-6));
        int shown = -1;
        ASSERT_TRUE(eventually([&] {
            if (const auto frame = output.copyFrameForItemTime(t)) {
                shown = testing::frameIndex(*frame);
            }
            return shown == due;
        })) << "at item time "
            << t << " the output still shows frame " << shown;
    }
    EXPECT_TRUE(eventually([&] {
        h.player.update(51.5);
        return prerolled;
    }));
}

TEST(ThreadedPlayer, ReleasingAPlayerStopsItsThreads) {
    // Items in the middle of opening and decoding are torn down without waiting for them.
    for (int i = 0; i < 5; ++i) {
        ThreadedHarness h;
        h.append(testing::counterClip3s());
        h.append(testing::counterClip1s());
        h.player.setRate(1);
        h.player.update(50.0);
    }
}

}  // namespace
}  // namespace tolvane::media
