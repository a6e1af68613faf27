/*
 * Checks that the shared picture memory planner follows the one output: idle pool bytes scale with
 * the scene's pixel count while a clip is shown, drop to zero for stills only, and return to zero
 * once the output and its manager are gone and the queue has run.
 */
#include <gtest/gtest.h>

#include "ManagerFixture.h"
#include "media/player/PictureMemory.h"

namespace tolvane::output::testing {
namespace {

constexpr std::size_t kFullHdIdle =
    media::PictureMemory::kIdlePictures * 1920 * 1080 * media::PictureMemory::kBytesPerPixel;

model::CompositionState clipShow() {
    model::LayerState clip;
    clip.kind = model::LayerKind::videoFile;
    return showRecord({{"s1", {{"v", clip}}}});
}

TEST_F(ManagerTest, DecodedPictureMemoryFollowsWhatTheOutputPlays) {
    auto& planner = media::PictureMemoryPlanner::shared();
    auto m = makeManager(clipShow());
    m->setSceneRect({0, 0, 1920, 1080});
    EXPECT_EQ(planner.current().poolIdleBytes, kFullHdIdle);
    // Stills only: no picture memory is kept idle for them.
    m->setComposition(show(pictureShow(2)));
    EXPECT_EQ(planner.current().poolIdleBytes, 0u);
    m->setComposition(show(clipShow()));
    EXPECT_EQ(planner.current().poolIdleBytes, kFullHdIdle);
    // A larger screen, then the output goes (its window closed).
    m->setSceneRect({0, 0, 3840, 2160});
    // 3840 × 2160 is four times the pixels of 1920 × 1080, so the idle pool is four times the full
    // HD figure.
    EXPECT_EQ(planner.current().poolIdleBytes, 4 * kFullHdIdle);
    EXPECT_EQ(planner.current().queuedPictures, media::PictureMemory::kFewestQueued);
    server.outputs.clear();
    managers.clear();
    m.reset();
    queue.runUntilIdle();
    EXPECT_EQ(planner.current().poolIdleBytes, 0u);
}

}  // namespace
}  // namespace tolvane::output::testing
