/*
 * Tests the rules that size picture memory. PictureMemory::forOutputs turns the outputs that are
 * playing into an idle byte allowance, an idle picture count and a queue length. decoderThreads
 * picks a thread count from the picture size and the core count. PictureMemoryPlanner keys each
 * output by its address, recomputes on every setOutput and removeOutput, and pushes the limits
 * into the shared PictureBufferPool. A pool applies a lower idle limit at once.
 */
#include <gtest/gtest.h>

#include "media/player/PictureBufferPool.h"
#include "media/player/PictureMemory.h"

namespace tolvane::media {
namespace {

// Bytes of one picture at kBytesPerPixel; each playing output allows 8 of them to stay idle.
constexpr std::size_t kFullHdPicture = 1920 * 1080 * PictureMemory::kBytesPerPixel;
constexpr std::size_t kUhdPicture = 3840 * 2160 * PictureMemory::kBytesPerPixel;

TEST(PictureMemory, IsSizedFromWhatTheOutputsPlay) {
    struct Case {
        const char* name;
        std::vector<PlayingOutput> outputs;
        PictureMemory expected;
    };
    // Only outputs that play count: stills add no allowance, and with none playing the queue may
    // reach kMostQueued. The queue length is kQueueBytes divided by the picture size, which gives
    // 24 for 1080p. Two 4K outputs give kFewestQueued.
    const std::vector<Case> cases{
        {"one 1080p output playing a clip",
         {{1920, 1080, true}},
         {8 * kFullHdPicture, PictureMemory::kQueueBytes / kFullHdPicture, 8}},
        {"two 4K outputs playing clips",
         {{3840, 2160, true}, {3840, 2160, true}},
         {2 * 8 * kUhdPicture, PictureMemory::kFewestQueued, 2 * 8}},
        {"a 4K output showing a still beside a 1080p one playing",
         {{3840, 2160, false}, {1920, 1080, true}},
         {8 * kFullHdPicture, PictureMemory::kQueueBytes / kFullHdPicture, 8}},
        {"a still only", {{1920, 1080, false}}, {0, PictureMemory::kMostQueued, 0}},
        {"no output", {}, {0, PictureMemory::kMostQueued, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureMemory got = PictureMemory::forOutputs(c.outputs);
        EXPECT_EQ(got.poolIdleBytes, c.expected.poolIdleBytes);
        EXPECT_EQ(got.queuedPictures, c.expected.queuedPictures);
        EXPECT_EQ(got.poolIdlePictures, c.expected.poolIdlePictures);
    }
    // 1080p queues 24 pictures, 4K the fewest; before, every clip queued up to 32.
    EXPECT_EQ(PictureMemory::kQueueBytes / kFullHdPicture, 24u);
}

TEST(PictureMemory, DecoderThreadsFollowThePictureSizeAndTheMachine) {
    struct Case {
        int width, height;
        unsigned hardware;
        int threads;
    };
    // On 8 cores, 1080p, 1088 lines and 720p get 2 threads, while 4K and 2048x1080 get 3. The core
    // count caps this (2 on 2 cores), 1 or 0 cores give 1, and a 0x0 picture gets 2.
    for (const Case c : {Case{1920, 1080, 8, 2}, Case{1920, 1088, 8, 2}, Case{1280, 720, 8, 2},
                         Case{3840, 2160, 8, 3}, Case{3840, 2160, 3, 3}, Case{3840, 2160, 2, 2},
                         Case{2048, 1080, 8, 3}, Case{1920, 1080, 1, 1}, Case{1920, 1080, 0, 1},
                         Case{0, 0, 8, 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                     std::to_string(c.hardware));
        EXPECT_EQ(PictureMemory::decoderThreads(c.width, c.height, c.hardware), c.threads);
    }
}

TEST(PictureMemory, ThePlannerSizesTheSharedPoolAsOutputsComeChangeAndGo) {
    auto& planner = PictureMemoryPlanner::shared();
    // Equal values but distinct objects: the planner keys outputs by address, so these count as
    // two outputs.
    const int first = 0, second = 0;
    const auto& pool = PictureBufferPool::shared();
    planner.setOutput(&first, {1920, 1080, true});
    EXPECT_EQ(pool.maxIdleBytes(), 8 * kFullHdPicture);
    EXPECT_EQ(pool.maxIdlePictures(), 8u);
    planner.setOutput(&second, {3840, 2160, true});
    EXPECT_EQ(pool.maxIdleBytes(), 8 * kFullHdPicture + 8 * kUhdPicture);
    // Smaller pictures of the 4K output's clip must not fill its budget with more of them.
    EXPECT_EQ(pool.maxIdlePictures(), 16u);
    EXPECT_EQ(planner.current().queuedPictures, PictureMemory::kFewestQueued);
    // The 4K output shows a still now, then the other output goes too.
    planner.setOutput(&second, {3840, 2160, false});
    EXPECT_EQ(pool.maxIdleBytes(), 8 * kFullHdPicture);
    EXPECT_EQ(pool.maxIdlePictures(), 8u);
    // With the only playing output gone, the limits are zero; removing second as well leaves the
    // planner empty for other tests.
    planner.removeOutput(&first);
    EXPECT_EQ(pool.maxIdleBytes(), 0u);
    EXPECT_EQ(pool.maxIdlePictures(), 0u);
    planner.removeOutput(&second);
}

TEST(PictureMemory, ALowerIdleLimitFreesIdleBlocksAtOnce) {
    // The pool starts with a 64 MiB allowance; setMaxIdleBytes(0) must take effect immediately.
    PictureBufferPool pool(64u << 20);
    // Blocks come back through FFmpeg's release callback; setting the limit needs none.
    pool.setMaxIdleBytes(0);
    EXPECT_EQ(pool.idleBytes(), 0u);
    EXPECT_EQ(pool.maxIdleBytes(), 0u);
}

}  // namespace
}  // namespace tolvane::media
