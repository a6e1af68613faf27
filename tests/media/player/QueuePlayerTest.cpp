#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

using testing::PlayerHarness;
using testing::range;

TEST(QueuePlayer, ShowsTheFrameOfEachHostTime) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    h.player.update(100.0);
    EXPECT_EQ(h.player.status(), PlayerStatus::readyToPlay);
    EXPECT_DOUBLE_EQ(h.player.currentItem()->duration(), 3.0);
    h.player.setRate(1);
    // Middle of a frame, its first instant, and just before the next one.
    for (int k : {0, 1, 7, 29, 30, 45, 61, 89}) {
        EXPECT_EQ(h.shownAt(100.0 + (k + 0.5) / 30), k);
        EXPECT_EQ(h.shownAt(100.0 + k / 30.0), k);
        EXPECT_EQ(h.shownAt(100.0 + (k + 0.999) / 30), k);
    }
}

TEST(QueuePlayer, SaysWhyItWaitsToPlayOnlyWhileAskedToPlay) {
    PlayerHarness h;
    EXPECT_EQ(h.player.reasonForWaitingToPlay(), std::nullopt);  // paused, empty
    h.player.setRate(1);
    EXPECT_EQ(h.player.reasonForWaitingToPlay(), std::string(kWaitingWithNoItemToPlay));
    h.append(testing::counterClip3s());
    h.player.update(100.0);
    EXPECT_EQ(h.player.reasonForWaitingToPlay(), std::nullopt);  // opened: it plays
    h.player.removeAllItems();
    h.player.setRate(0);
    EXPECT_EQ(h.player.reasonForWaitingToPlay(), std::nullopt);

    // A medium that cannot be opened fails the player: it no longer waits for anything.
    PlayerHarness broken;
    broken.append("/nonexistent/clip.mov");
    broken.player.setRate(1);
    broken.player.update(100.0);
    EXPECT_EQ(broken.player.status(), PlayerStatus::failed);
    EXPECT_EQ(broken.player.reasonForWaitingToPlay(), std::nullopt);

    // Opened on a thread of its own, an item is still being opened until an update takes the
    // outcome in.
    base::FakeClock clock(100.0);
    QueuePlayer threaded({&clock, false, nullptr, {}});
    threaded.setRate(1);
    ASSERT_TRUE(threaded.insert(PlayerItem::file(testing::counterClip3s()), nullptr));
    EXPECT_EQ(threaded.reasonForWaitingToPlay(), std::string(kWaitingForItemToOpen));
}

TEST(QueuePlayer, FractionalRateFollowsTheTimebase) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    h.player.setRate(0.5f);
    // Half speed: every frame is shown for four 60 Hz refreshes, none skipped.
    EXPECT_EQ(h.play(100.0, 2.0), range(0, 60 / 2));
    h.player.setRate(2.0f);
    const double t = h.player.currentTime();
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_EQ(h.shownAt(102.0 + 0.25), 45);  // 1 s + 2 x 0.25 s
}

TEST(QueuePlayer, RateZeroHoldsTheFrame) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    h.player.setRate(1);
    EXPECT_EQ(h.shownAt(100.5), 15);
    h.player.setRate(0);
    EXPECT_FALSE(h.refresh(105.0).has_value());
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 0.5);
}

TEST(QueuePlayer, TrimmedRangeStartsAndEndsWithinTheMedium) {
    struct Case {
        TimeRange range;
        double duration;
        int first;
        int last;
    };
    const Case cases[] = {
        {{1.0, std::nullopt}, 2.0, 30, 89},
        {{1.02, 1.0}, 1.0, 30, 60},  // the frame under the trim point shows first
        {{0.5, 1.0}, 1.0, 15, 44},
        {{2.0, 5.0}, 1.0, 60, 89},  // a range past the end stops at the end
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        h.append(testing::counterClip3s(), c.range);
        h.player.setActionAtItemEnd(ActionAtItemEnd::none);
        EXPECT_DOUBLE_EQ(h.player.currentItem()->duration(), c.duration);
        EXPECT_EQ(h.shownAt(100.0), c.first) << c.range.start;
        h.player.setRate(1);
        EXPECT_EQ(h.shownAt(100.0 + c.duration + 1.0), c.last) << c.range.start;
        EXPECT_DOUBLE_EQ(h.player.currentTime(), c.duration);
    }
}

TEST(QueuePlayer, SeeksLandOnTheExactFrame) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    int completions = 0;
    struct Case {
        double time;
        int frame;
    };
    // Keyframes are every 10 frames: targets between them decode from the one before.
    for (const Case c : {Case{2.0, 60}, {1.51, 45}, {0.2, 6}, {2.99, 89}, {5.0, 89}, {-1.0, 0}}) {
        h.player.seek(c.time, 0, 0, [&](bool finished) { completions += finished ? 1 : 0; });
        EXPECT_EQ(h.shownAt(h.clock.now() + 0.001), c.frame) << c.time;
        EXPECT_DOUBLE_EQ(h.player.currentTime(), std::clamp(c.time, 0.0, 3.0));
    }
    EXPECT_EQ(completions, 6);
    // While playing too.
    h.player.setRate(1);
    h.player.seek(1.0, 0, 0);
    EXPECT_EQ(h.play(h.clock.now(), 0.5), range(30, 45));
}

TEST(QueuePlayer, ANewerSeekCancelsTheOlder) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    std::vector<bool> results;
    h.player.seek(1.0, 0, 0, [&](bool f) { results.push_back(f); });
    h.player.seek(2.0, 0, 0, [&](bool f) { results.push_back(f); });
    h.player.update(100.0);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

TEST(QueuePlayer, ReversePlaysFramesDescending) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    h.player.seek(3.0, 0, 0);
    h.player.setRate(-1);
    EXPECT_EQ(h.play(100.0, 3.5), range(89, 0));
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 0.0);
}

TEST(QueuePlayer, ReverseFromTheMiddleOfAGroupOfPictures) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    h.player.seek(1.55, 0, 0);
    EXPECT_EQ(h.shownAt(100.0), 46);
    h.player.setRate(-2);
    EXPECT_EQ(h.play(100.0, 0.5), range(45, 16));  // 46 was handed out already
}

TEST(QueuePlayer, LoopsOfOneClipPlayEveryFrameOnce) {
    PlayerHarness h;
    for (int i = 0; i < 3; ++i) {
        h.append(testing::counterClip1s());
    }
    int changes = 0;
    h.player.setCurrentItemHandler([&] { ++changes; });
    h.player.update(100.0);
    changes = 0;
    h.player.setRate(1);
    std::vector<int> expected;
    for (int loop = 0; loop < 3; ++loop) {
        for (int i = 0; i < 30; ++i) {
            expected.push_back(i);
        }
    }
    EXPECT_EQ(h.play(100.0, 2.99), expected);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(h.player.items().size(), 1u);
}

TEST(QueuePlayer, AdvancesGaplesslyAtTheBoundary) {
    PlayerHarness h;
    const auto first = h.append(testing::counterClip1s());
    const auto second = h.append(testing::counterClip3s(), {1.0, 1.0});
    std::vector<std::shared_ptr<PlayerItem>> seen;
    h.player.setCurrentItemHandler([&] { seen.push_back(h.player.currentItem()); });
    h.player.update(100.0);
    h.player.setRate(1);
    // The boundary lies between two refreshes; the second item starts at the boundary, not at
    // the refresh, so its frames keep their distance from the first item's.
    EXPECT_EQ(h.refresh(100.99), 29);
    EXPECT_EQ(h.refresh(101.0 + 1.0 / 60), 30);
    EXPECT_EQ(h.player.currentItem(), second);
    EXPECT_NEAR(h.player.currentTime(), 1.0 / 60, 1e-9);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], first);
    EXPECT_EQ(seen[1], second);
}

TEST(QueuePlayer, AnUpdateWithinTheLookAheadOfTheEndStartsTheNextItemAtTheEnd) {
    base::FakeClock clock(100.0);
    QueuePlayer player({&clock, true, nullptr, {}, 0.002});
    std::vector<std::shared_ptr<PlayerItem>> items;
    for (int i = 0; i < 2; ++i) {
        items.push_back(PlayerItem::file(testing::counterClip1s()));
        items.back()->addOutput(std::make_shared<VideoOutput>());
        player.insert(items.back(), i == 0 ? nullptr : items.front());
    }
    player.update(100.0);
    player.setRate(1);
    // Further from the end than the look-ahead: the first item plays on.
    clock.set(100.99);
    player.update(100.99);
    EXPECT_EQ(player.currentItem(), items[0]);
    // A refresh reported a millisecond before the end: the second item is current, timed
    // from the end itself.
    clock.set(100.999);
    player.update(100.999);
    ASSERT_EQ(player.currentItem(), items[1]);
    VideoOutput& output = *items[1]->outputs().front();
    EXPECT_NEAR(output.itemTimeForHostTime(101.0 + 0.5), 0.5, 1e-9);
    const auto first = output.copyFrameForItemTime(output.itemTimeForHostTime(100.999) + 0.002);
    ASSERT_TRUE(first);
    EXPECT_EQ(testing::frameIndex(*first), 0);
}

TEST(QueuePlayer, OnlyTheCurrentAndTheNextItemAreOpen) {
    PlayerHarness h;
    for (int i = 0; i < 4; ++i) {
        h.append(testing::counterClip1s());
    }
    // Every item knows its duration, opened or not.
    for (const auto& item : h.player.items()) {
        EXPECT_DOUBLE_EQ(item->duration(), 1.0);
    }
    h.player.setRate(1);
    EXPECT_EQ(h.shownAt(100.5), 15);
    // The third item is not open: its output has nothing to give.
    auto& third = *h.player.items()[2]->outputs().front();
    EXPECT_FALSE(third.hasNewFrameForItemTime(0));
    EXPECT_TRUE(std::isnan(third.itemTimeForHostTime(100.5)));
}

TEST(QueuePlayer, AFileQueuedAgainIsNotOpenedAgainToLearnItsLength) {
    // The file goes away once the two open items have it open: any later opening of it fails.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tolvane-queued-again-" + std::to_string(::getpid()) + ".mp4");
    std::filesystem::copy_file(testing::counterClip1s(), path,
                               std::filesystem::copy_options::overwrite_existing);
    PlayerHarness h;
    h.append(path.string());
    h.append(path.string());
    h.player.update(100.0);
    std::filesystem::remove(path);
    const auto again = h.append(path.string());
    const auto trimmed = h.append(path.string(), {0.5, std::nullopt});
    h.player.update(100.0);
    EXPECT_EQ(again->status(), ItemStatus::readyToPlay);
    EXPECT_DOUBLE_EQ(again->duration(), 1.0);
    EXPECT_DOUBLE_EQ(trimmed->duration(), 0.5);
    EXPECT_EQ(h.player.status(), PlayerStatus::readyToPlay);

    // An item of a file no other item has open still finds out for itself.
    const auto missing = h.append("/nonexistent/clip.mov");
    h.player.update(100.0);
    EXPECT_EQ(missing->status(), ItemStatus::failed);
}

TEST(QueuePlayer, OnItsOwnThreadsAnItemQueuedBehindItsFileLearnsFromTheItemsOpeningIt) {
    // The third item is queued while the two before it are still being opened: it learns the
    // length when they do, or, when they fail, finds out for itself and fails too. Nothing is
    // inserted or removed meanwhile, so only what the openings report can settle it. (A missing
    // file can fail its first two openings before the third is queued, on a slow machine; the
    // third then finds out at once, and the outcome is the same.)
    const struct {
        const char* name;
        std::string path;
        ItemStatus settles;
    } cases[] = {
        {"a clip", testing::counterClip1s(), ItemStatus::readyToPlay},
        {"a missing file", "/nonexistent/clip.mov", ItemStatus::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::FakeClock clock(100.0);
        QueuePlayer player({&clock, false, nullptr, {}});
        std::vector<std::shared_ptr<PlayerItem>> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(PlayerItem::file(c.path));
            ASSERT_TRUE(player.insert(items.back(), nullptr));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (items[2]->status() == ItemStatus::unknown &&
               std::chrono::steady_clock::now() < deadline) {
            player.update(clock.now());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(items[2]->status(), c.settles);
        if (c.settles == ItemStatus::readyToPlay) {
            EXPECT_DOUBLE_EQ(items[2]->duration(), 1.0);
        }
    }
}

TEST(QueuePlayer, QueueEditing) {
    PlayerHarness h;
    const auto a = h.append(testing::counterClip1s());
    const auto c = h.append(testing::counterClip1s());
    const auto b = PlayerItem::file(testing::counterClip1s());
    b->addOutput(std::make_shared<VideoOutput>());
    EXPECT_TRUE(h.player.insert(b, a));
    EXPECT_FALSE(h.player.insert(b, a));  // already queued
    EXPECT_FALSE(h.player.insert(PlayerItem::file(testing::counterClip1s()),
                                 PlayerItem::file(testing::counterClip1s())));
    EXPECT_EQ(h.player.items(), (std::vector<std::shared_ptr<PlayerItem>>{a, b, c}));
    h.player.remove(a);
    EXPECT_EQ(h.player.currentItem(), b);
    h.player.advanceToNextItem();
    EXPECT_EQ(h.player.currentItem(), c);
    h.player.removeAllItems();
    EXPECT_EQ(h.player.currentItem(), nullptr);
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 0);
}

// The way the video source detects the end of a single item: a periodic observer with the
// item's duration as interval that parks the player at the end (or start) and reports it.
struct EndObserver {
    explicit EndObserver(PlayerHarness& h) : h(h) {
        const double d = h.player.currentItem()->duration();
        h.player.addPeriodicTimeObserver(d, [this, d](double) {
            const double now = this->h.player.currentTime();
            const float rate = this->h.player.rate();
            if (now <= 0 && rate < 0) {
                this->h.player.setRate(0);
                this->h.player.seek(0, 2.0 / 600, 0);
            } else if (now >= d && rate > 0) {
                this->h.player.setRate(0);
                this->h.player.seek(d, 0, 2.0 / 600);
            } else {
                return;
            }
            ++reached;
        });
    }
    PlayerHarness& h;
    int reached = 0;
};

TEST(QueuePlayer, ParksAtTheEndWithOneCallback) {
    PlayerHarness h;
    h.append(testing::counterClip1s());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    EndObserver end(h);
    h.player.setRate(1);
    EXPECT_EQ(h.play(100.0, 2.0), range(0, 29));
    EXPECT_EQ(end.reached, 1);
    EXPECT_EQ(h.player.rate(), 0.0f);
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 1.0);
    EXPECT_EQ(h.shownAt(103.0), 29);
    h.play(103.0, 1.0);
    EXPECT_EQ(end.reached, 1);
}

TEST(QueuePlayer, ParksAtTheStartInReverseWithOneCallback) {
    PlayerHarness h;
    h.append(testing::counterClip3s());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    EndObserver end(h);
    h.player.seek(0.5, 0, 0);
    h.player.setRate(-1);
    EXPECT_EQ(h.play(100.0, 1.0), range(15, 0));
    EXPECT_EQ(end.reached, 1);
    EXPECT_EQ(h.player.rate(), 0.0f);
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 0.0);
    EXPECT_EQ(h.shownAt(102.0), 0);
}

TEST(QueuePlayer, StartingAgainAtTheEndReportsTheEndAgain) {
    PlayerHarness h;
    h.append(testing::counterClip1s());
    h.player.setActionAtItemEnd(ActionAtItemEnd::none);
    EndObserver end(h);
    h.player.seek(1.0, 0, 0);
    h.player.update(100.0);
    h.player.setRate(1);
    h.player.update(100.02);
    h.player.update(100.04);
    EXPECT_EQ(end.reached, 1);
    EXPECT_EQ(h.player.rate(), 0.0f);
}

TEST(QueuePlayer, PrerollCompletesOnceTheFirstFrameIsDecoded) {
    PlayerHarness h;
    std::vector<bool> results;
    h.player.preroll(1, [&](bool f) { results.push_back(f); });  // nothing to preroll yet
    h.append(testing::counterClip1s());
    h.player.update(100.0);
    EXPECT_EQ(results, (std::vector<bool>{false}));
    h.player.preroll(1, [&](bool f) { results.push_back(f); });
    h.player.preroll(1, [&](bool f) { results.push_back(f); });
    h.player.cancelPendingPrerolls();
    h.player.preroll(1, [&](bool f) { results.push_back(f); });
    EXPECT_EQ(results.size(), 1u);  // never inside the call
    h.player.update(100.0);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false, true}));
}

TEST(QueuePlayer, StatusAndFailures) {
    PlayerHarness h;
    int statusChanges = 0;
    h.player.setStatusHandler([&] { ++statusChanges; });
    const auto missing = PlayerItem::file("/nonexistent/clip.mov");
    h.player.insert(missing, nullptr);
    h.player.update(100.0);
    EXPECT_EQ(missing->status(), ItemStatus::failed);
    EXPECT_EQ(h.player.status(), PlayerStatus::failed);
    EXPECT_FALSE(h.player.error().empty());
    EXPECT_EQ(statusChanges, 1);
}

}  // namespace
}  // namespace tolvane::media
