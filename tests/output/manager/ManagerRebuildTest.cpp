// Rebuilding every output after a stalled video pipeline or a clean of the media caches.
#include "ManagerFixture.h"
#include "base/Log.h"
#include "playback/FrameSourceAVQueue.h"

namespace tolvane::output::testing {
namespace {

// Each parameter pairs a notification name with the trace line each output logs when it rebuilds
// for it.
class RebuildTest : public ManagerTest,
                    public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(RebuildTest, EveryOutputRebuildsItsShowReloadsItsMediaAndStaysOnItsSlide) {
    const auto& [notification, line] = GetParam();
    // One manager with three picture slides and one with two, so reloading both is five loader
    // calls, as checked below.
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
    // Emptying the media folder leaves nothing on disk, so the five extra loader calls show that
    // each medium was fetched again.
    fs::remove_all(folder / "media");
    fs::create_directories(folder / "media");

    base::ScopedLogCapture log;
    // The sender is an address unrelated to either output, and both outputs still rebuild.
    static const char stranger = 0;
    base::NotificationCenter::defaultCenter().post(notification, &stranger);
    EXPECT_EQ(first->compositionFrameSource(), oldRoot);  // handled on the main queue
    queue.runUntilIdle();

    // One trace line per output, so the same line twice.
    EXPECT_EQ(log.traces(), (std::vector<std::string>{line, line}));
    EXPECT_NE(first->compositionFrameSource(), oldRoot);
    EXPECT_NE(first->composition(), oldShow);
    // A new composition object with an equal state: the show is rebuilt from its own record, and
    // the first output stays on s2.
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
    // Emptying leaves a composition with no slides rather than no composition, so composition()
    // can still be dereferenced here.
    EXPECT_TRUE(m->composition()->slides().empty());
    EXPECT_FALSE(m->isLoading());
    EXPECT_EQ(loader->calls.size(), loads);
    EXPECT_EQ(m->currentSlideNumber(), std::nullopt);
}

}  // namespace
}  // namespace tolvane::output::testing

namespace tolvane::output::testing {
namespace {

// A clip that cannot be played stalls its pipeline again right after every rebuild: the
// output is rebuilt after pauses that double up to a ceiling rather than on every stall,
// and a stall after a quiet spell is rebuilt at once again.
TEST_F(ManagerTest, APipelineThatStallsAfterEveryRebuildIsRebuiltLessAndLessOften) {
    auto m = makeManager(pictureShow(2));
    queue.runUntilIdle();
    base::ScopedLogCapture log;
    static const char clip = 0;
    const auto stall = [] {
        base::NotificationCenter::defaultCenter().post(
            std::string(playback::kFrameSourceAVQueuePipelineStalled), &clip);
    };
    auto root = m->compositionFrameSource();
    std::vector<double> rebuilds;
    stall();
    const double end = queue.clock().now() + 600;
    // Steps of 0.1 s for up to ten simulated minutes; the cap of 1000 only ends the loop early if
    // rebuilds never slow down.
    while (queue.clock().now() < end && rebuilds.size() < 1000) {
        queue.advanceBy(0.1);
        // A new root frame source means a rebuild happened, and stalling again at once is the
        // worst case the pauses must damp.
        if (m->compositionFrameSource() != root) {
            root = m->compositionFrameSource();
            rebuilds.push_back(queue.clock().now());
            stall();
        }
    }
    ASSERT_GE(rebuilds.size(), 10u);
    EXPECT_LE(rebuilds.size(), 60u);
    // Stalls that arrive during a pause add no trace line of their own: at most one line per
    // rebuild plus one.
    EXPECT_LE(log.traces().size(), rebuilds.size() + 1);
    for (std::size_t i = 2; i < rebuilds.size(); ++i) {
        // Gaps must not shrink; the 0.25 s slack covers the 0.1 s tick, since two gaps each
        // measured in 0.1 s steps can be off from each other by up to 0.2 s.
        EXPECT_GE(rebuilds[i] - rebuilds[i - 1], rebuilds[i - 1] - rebuilds[i - 2] - 0.25)
            << "rebuild " << i;
    }
    const double longest = rebuilds.back() - rebuilds[rebuilds.size() - 2];
    EXPECT_GE(longest, 10.0);
    EXPECT_LE(longest, 60.0);

    // After ten quiet minutes, the next stall is rebuilt within one run of the queue, with no
    // pause.
    queue.advanceBy(600);
    root = m->compositionFrameSource();
    stall();
    queue.runUntilIdle();
    EXPECT_NE(m->compositionFrameSource(), root);
}

}  // namespace
}  // namespace tolvane::output::testing
