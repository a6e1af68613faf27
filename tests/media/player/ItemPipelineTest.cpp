#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media/player/Fixtures.h"
#include "media/player/ItemPipeline.h"
#include "media/player/PictureBufferPool.h"
#include "media/player/PictureMemory.h"

namespace tolvane::media {
namespace {

using testing::eventually;

// A consumer that was held up (a busy machine, a long main-thread turn) comes back with the
// clock well past the pictures queued for it. Whichever call of the consumer's notices first
// that those pictures are passed, the decode thread, asleep on its full queue, must be told:
// afterwards every refresh gets the picture for the clock's time.
TEST(ItemPipeline, CatchesUpWithTheClockAfterTheConsumerWasHeldUp) {
    struct Case {
        const char* what;
        bool askedPrimedFirst;  // a preroll still pending when the consumer comes back
    };
    for (const Case c : {Case{"refresh only", false}, Case{"preroll pending", true}}) {
        SCOPED_TRACE(c.what);
        ItemPipeline pipeline(ItemSource{ItemSource::Kind::file, testing::counterClip3s()},
                              TimeRange{}, ItemPipeline::Mode::threaded, OpenLimits{});
        ASSERT_TRUE(eventually([&] { return pipeline.isPrimed(0); }));
        // The queue is full: give the decode thread the moment it needs to go to sleep on it.
        // (Only how surely a lost wake-up shows depends on this; the outcome does not.)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        const double back = 1.0;
        if (c.askedPrimedFirst) {
            EXPECT_FALSE(pipeline.isPrimed(back)) << "the queued pictures are all passed";
        }
        for (int refresh = 0; refresh < 60; ++refresh) {
            const double t = back + refresh / 60.0;
            const double due = std::floor(t * 30 + 1e-6) / 30;
            double shown = std::nan("");
            const bool caughtUp = eventually([&] {
                const auto frame = pipeline.frameAt(t);
                shown = frame ? frame->pts : std::nan("");
                return frame && std::abs(frame->pts - due) < 1e-6;
            });
            ASSERT_TRUE(caughtUp) << "at item time " << t << " the pipeline still shows " << shown
                                  << " instead of " << due;
        }
    }
}

// An item that waits (paused, or queued behind the one playing) shows one time only: it is
// ready with the pictures for that time, and takes its full lead once it plays.
TEST(ItemPipeline, AWaitingItemKeepsOnlyThePicturesThatShowItsTime) {
    for (const auto mode : {ItemPipeline::Mode::synchronous, ItemPipeline::Mode::threaded}) {
        SCOPED_TRACE(mode == ItemPipeline::Mode::threaded ? "threaded" : "synchronous");
        ItemPipeline pipeline(ItemSource{ItemSource::Kind::file, testing::counterClip3s()},
                              TimeRange{}, mode, OpenLimits{});
        pipeline.setPlaying(false);
        ASSERT_TRUE(eventually([&] { return pipeline.isPrimed(0); }));
        EXPECT_EQ(pipeline.queuedPictures(), ItemPipeline::kWaitingQueue);
        const auto frame = pipeline.frameAt(0);
        ASSERT_TRUE(frame);
        EXPECT_EQ(testing::frameIndex(*frame), 0);

        pipeline.setPlaying(true);
        EXPECT_TRUE(eventually([&] {
            return pipeline.isPrimed(0) && pipeline.queuedPictures() >= ItemPipeline::kVideoQueue;
        })) << "the item that plays has "
            << pipeline.queuedPictures() << " pictures queued";
    }
}

// Sound is read half a second ahead of the clock. Decoding the pictures that lie between it and
// the clock held them all in memory, decoded long before they were due: the pictures must wait
// as packets, and come out of them whole and in order once the clock reaches them.
TEST(ItemPipeline, SoundReadAheadHoldsNoDecodedPicturesBeforeTheyAreDue) {
    PictureBufferPool& pool = PictureBufferPool::shared();
    const std::size_t idleLimit = pool.maxIdleBytes();
    for (const auto mode : {ItemPipeline::Mode::synchronous, ItemPipeline::Mode::threaded}) {
        SCOPED_TRACE(mode == ItemPipeline::Mode::threaded ? "threaded" : "synchronous");
        // Every block kept idle from here on: the blocks made are the most pictures held at once.
        pool.setMaxIdleBytes(0);
        pool.setMaxIdleBytes(std::size_t{1} << 30);
        const auto madeBefore = pool.blocksMade();
        {
            ItemPipeline pipeline(ItemSource{ItemSource::Kind::file, testing::counterClip3s()},
                                  TimeRange{}, mode, OpenLimits{});
            // Two seconds of sound (60 pictures' worth) before any picture is asked for.
            constexpr int kBlock = 1024;
            std::vector<float> samples(kBlock * kMixerChannels);
            for (int64_t at = 0; at < 2 * kMixerSampleRate; at += kBlock) {
                ASSERT_TRUE(eventually([&] {
                    return pipeline.readAudio(at, samples.data(), kBlock) == kBlock;
                })) << "no sound at sample "
                    << at;
            }
            EXPECT_LE(pool.blocksMade() - madeBefore, 20u) << "pictures decoded ahead of time";

            for (int index = 0; index < 75; ++index) {
                const double t = (index + 0.5) / 30;
                int shown = -1;
                ASSERT_TRUE(eventually([&] {
                    const auto frame = pipeline.frameAt(t);
                    shown = frame ? testing::frameIndex(*frame) : -1;
                    return shown == index;
                })) << "at item time "
                    << t << " the pipeline shows frame " << shown;
            }
        }
    }
    pool.setMaxIdleBytes(idleLimit);
}

// Sound that ends before the pictures do keeps the decode thread reading ahead for it, and the
// pictures decoded meanwhile queue up to the most the outputs allow. That most is counted in
// pictures of the outputs' size: pictures larger than those must queue fewer, as many as take
// the same memory, and never fewer than the lead the item plays with.
TEST(ItemPipeline, LargePicturesQueueAheadOfTheSoundWithinTheQueuesMemory) {
    // 2560x1440 4:4:4 (11 MB a picture), with 0.2 s of sound in 2 s of pictures.
    const std::string clip = testing::generate(
        "large444-short-sound.mov",
        "-f lavfi -i testsrc2=s=2560x1440:r=30:d=2 -f lavfi -i sine=f=480:r=48000:d=0.2 "
        "-c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv444p -c:a pcm_s16le -ac 2");
    ItemPipeline pipeline(ItemSource{ItemSource::Kind::file, clip}, TimeRange{},
                          ItemPipeline::Mode::threaded, OpenLimits{});
    ASSERT_TRUE(eventually([&] { return pipeline.isPrimed(0); }));
    const auto frame = pipeline.frameAt(0);
    ASSERT_TRUE(frame);
    std::size_t pictureBytes = 0;
    for (int p = 0; p < frame->planeCount; ++p) {
        pictureBytes += static_cast<std::size_t>(frame->planes[p].stride) * frame->planes[p].height;
    }
    const std::size_t allowed = PictureMemory::kQueueBytes / pictureBytes;
    ASSERT_GT(allowed, ItemPipeline::kVideoQueue) << "the pictures are not large enough to show";
    ASSERT_LT(allowed, PictureMemory::kFewestQueued) << "the pictures are not large enough to show";

    EXPECT_TRUE(eventually([&] { return pipeline.queuedPictures() >= allowed; }))
        << pipeline.queuedPictures() << " pictures queued";
    // The decode thread has as much time again to go past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pipeline.queuedPictures(), allowed);
}

}  // namespace
}  // namespace tolvane::media
