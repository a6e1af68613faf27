// Rebuilding every output after a stalled video pipeline or a clean of the media caches.
#include "ManagerFixture.h"
#include "base/Log.h"
#include "playback/FrameSourceAVQueue.h"

namespace tolvane::output::testing {
namespace {

class RebuildTest : public ManagerTest,
                    public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(RebuildTest, EveryOutputRebuildsItsShowReloadsItsMediaAndStaysOnItsSlide) {
    const auto& [notification, line] = GetParam();
    auto first = makeManager(pictureShow(3), 0);
    auto second = makeManager(showRecord({{"t1", {{"m1", pictureLayer("q1.png")}}},
                                          {"t2", {{"m2", pictureLayer("q2.png")}}}}),
                              1);
    queue.runUntilIdle();
    first->goToSlide(2, false, std::nullopt);
    const auto oldRoot = first->compositionFrameSource();
    const auto oldShow = first->composition();
    const auto secondRoot = second->compositionFrameSource();
    const std::size_t loads = loader->calls.size();
    fs::remove_all(folder / "media");
    fs::create_directories(folder / "media");

    base::ScopedLogCapture log;
    static const char stranger = 0;
    base::NotificationCenter::defaultCenter().post(notification, &stranger);
    EXPECT_EQ(first->compositionFrameSource(), oldRoot);  // handled on the main queue
    queue.runUntilIdle();

    EXPECT_EQ(log.traces(), (std::vector<std::string>{line, line}));
    EXPECT_NE(first->compositionFrameSource(), oldRoot);
    EXPECT_NE(first->composition(), oldShow);
    EXPECT_EQ(first->composition()->state(), oldShow->state());
    EXPECT_NE(second->compositionFrameSource(), secondRoot);
    EXPECT_EQ(loader->calls.size(), loads + 5);
    EXPECT_FALSE(first->isLoading());
    EXPECT_EQ(currentSlideID(*first), "s2");
    EXPECT_EQ(currentSlideID(*second), "t1");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RebuildTest,
    ::testing::Values(
        std::pair<std::string, std::string>(
            std::string(playback::kFrameSourceAVQueuePipelineStalled),
            std::string(kPipelineStalledLine)),
        std::pair<std::string, std::string>(std::string(model::kMediaContainerDidCleanStagingArea),
                                            std::string(kCleanedStagingAreaLine))));

TEST_F(ManagerTest, AnEmptiedPlayerShowsNothingAndLoadsNothing) {
    auto m = makeManager(pictureShow(3));
    queue.runUntilIdle();
    const std::size_t loads = loader->calls.size();
    m->showEmptyComposition();
    queue.runUntilIdle();
    EXPECT_TRUE(m->composition()->slides().empty());
    EXPECT_FALSE(m->isLoading());
    EXPECT_EQ(loader->calls.size(), loads);
    EXPECT_EQ(m->currentSlideNumber(), std::nullopt);
}

}  // namespace
}  // namespace tolvane::output::testing
