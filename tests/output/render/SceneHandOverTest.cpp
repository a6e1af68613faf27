/*
 * Tests the hand-over of draw jobs between threads. The slot keeps only the newest untaken job,
 * blocks a taker until a job arrives, and returns nothing once closed. The presented-frame log
 * keeps the newest entries up to a capacity while counting every one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "output/render/LatestJobSlot.h"
#include "output/render/PresentedFrameLog.h"

namespace tolvane::output {
namespace {

SceneDrawJob job(std::uint64_t serial) {
    // The serial also sets the vblank counter and time; for example, 3 gives counter 3 at 0.05 s.
    return {image::Image::constantColor({1, 1, 1, 1}), 8, 8, serial, {serial, serial / 60.0}};
}

TEST(LatestJobSlot, TheNewestPictureReplacesOneNotYetTaken) {
    LatestJobSlot slot;
    slot.put(job(1));
    slot.put(job(2));
    slot.put(job(3));
    // Three puts with no take in between: the first two were replaced.
    EXPECT_EQ(slot.replacedCount(), 2u);
    auto taken = slot.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->frameSerial, 3u);
    EXPECT_EQ(taken->vblank.counter, 3u);

    // The taker waits for the next one.
    auto next = std::async(std::launch::async, [&] { return slot.take(); });
    // Times out after 50 ms because take blocks while the slot is empty.
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    slot.put(job(4));
    ASSERT_TRUE(next.get());
}

TEST(LatestJobSlot, ClosingReleasesTheTakerAndDropsLaterPictures) {
    LatestJobSlot slot;
    auto waiting = std::async(std::launch::async, [&] { return slot.take(); });
    // Gives the async taker time to block before close; the put after close also shows that take
    // returns nothing once closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    slot.close();
    EXPECT_FALSE(waiting.get());
    slot.put(job(1));
    EXPECT_FALSE(slot.take());
}

TEST(PresentedFrameLog, KeepsTheNewestEntriesUpToItsCapacity) {
    PresentedFrameLog log;
    log.record({1, {}, 0});
    // Before setCapacity no entry is kept, yet the record still counts, so presentedCount reaches
    // 4.
    EXPECT_TRUE(log.entries().empty());
    log.setCapacity(2);
    for (std::uint64_t serial = 2; serial <= 4; ++serial) {
        log.record({serial, {serial, 0}, 0});
    }
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    // Serials 2 to 4 go into capacity 2: serial 2 is dropped and the rest stay oldest first.
    EXPECT_EQ(entries[0].frameSerial, 3u);
    EXPECT_EQ(entries[1].frameSerial, 4u);
    EXPECT_EQ(log.presentedCount(), 4u);
}

}  // namespace
}  // namespace tolvane::output
