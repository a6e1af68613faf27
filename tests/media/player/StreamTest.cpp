/*
 * Checks stream items and per-file picture metadata through the synchronous PlayerHarness. A live
 * stream from a local HTTP server must open with an indefinite duration and keep its time running
 * past the last picture received. Local, concat and unreachable URLs must fail the item and the
 * player, and a silent server must time out within the open limits. Files report PQ transfer with
 * 10-bit BT.2020 frames, and a rotation through their orientation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "media/player/PlayerHarness.h"

namespace tolvane::media {
namespace {

// Each stream item gets exactly one VideoOutput, since the harness reads outputs().front(); the
// caller still has to insert it.
std::shared_ptr<PlayerItem> streamItem(const std::string& url) {
    auto item = PlayerItem::stream(url);
    item->addOutput(std::make_shared<VideoOutput>());
    return item;
}

TEST(StreamItem, LiveStreamHasIndefiniteDurationAndPlays) {
    testing::LoopbackHttpServer server(testing::transportStream(), true);
    testing::PlayerHarness h;
    const auto item = streamItem(server.url());
    ASSERT_TRUE(h.player.insert(item, nullptr));
    h.player.update(100.0);
    EXPECT_EQ(item->status(), ItemStatus::readyToPlay) << item->error();
    EXPECT_EQ(item->duration(), kIndefiniteDuration);
    h.player.setRate(1);
    // The frames follow the clock.
    const int first = h.shownAt(100.2);
    // At 30 frames per second, 0.2 s is frame 6; the lower bound leaves two frames of slack for
    // where the live timeline starts.
    EXPECT_GE(first, 4);
    EXPECT_LE(first, 6);
    EXPECT_EQ(h.shownAt(100.2 + 10.0 / 30), first + 10);
    // No end: time runs on past the pictures received, the last one stays.
    EXPECT_EQ(h.shownAt(105.2), 29);
    // Time runs from host 100.0 at rate 1, so 105.2 gives 5.2 s; nothing clamps it to a duration.
    EXPECT_NEAR(h.player.currentTime(), 5.2, 1e-9);
}

TEST(StreamItem, UnreachableOrForbiddenUrlsFail) {
    testing::LoopbackHttpServer server(testing::transportStream(), true);
    const std::string port = server.url().substr(0, server.url().rfind('/'));
    // The file: and concat: URLs must fail as the closed port 1 does, even though the files exist.
    for (const std::string& url : {std::string("file://") + testing::counterClip1s(),
                                   std::string("concat:") + testing::counterClip1s(),
                                   std::string("http://127.0.0.1:1/none")}) {
        testing::PlayerHarness h;
        const auto item = streamItem(url);
        h.player.insert(item, nullptr);
        h.player.update(100.0);
        EXPECT_EQ(item->status(), ItemStatus::failed) << url;
        EXPECT_EQ(h.player.status(), PlayerStatus::failed) << url;
    }
}

TEST(StreamItem, ASilentServerTimesOut) {
    testing::LoopbackHttpServer server(testing::transportStream(), true, true);
    base::FakeClock clock(0);
    // Limits of 0.3 keep the wait short, so the very first update already sees the item fail.
    QueuePlayer player({&clock, true, nullptr, OpenLimits{0.3, 0.3}});
    const auto item = streamItem(server.url());
    player.insert(item, nullptr);
    player.update(0);
    EXPECT_EQ(item->status(), ItemStatus::failed);
}

TEST(StreamItem, PqTransferMarksExtendedDynamicRange) {
    testing::PlayerHarness h;
    EXPECT_TRUE(h.append(testing::pqClip())->extendedDynamicRange());
    h.player.setRate(1);
    VideoOutput& output = *h.player.currentItem()->outputs().front();
    const auto frame = output.copyFrameForItemTime(0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->transfer, TransferFunction::pq);
    EXPECT_EQ(frame->format, PixelFormat::yuv420p10);
    EXPECT_EQ(frame->matrix, ColourMatrix::bt2020);
}

TEST(StreamItem, RotatedFileReportsOrientation) {
    testing::PlayerHarness h;
    const auto rotated = h.append(testing::rotatedClip());
    EXPECT_EQ(rotated->orientation(), 6);
    EXPECT_FALSE(rotated->extendedDynamicRange());
    const auto plain = h.append(testing::counterClip1s());
    EXPECT_EQ(plain->orientation(), 1);
}

}  // namespace
}  // namespace tolvane::media
