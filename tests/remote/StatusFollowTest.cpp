#include <gmock/gmock.h>

#include "PlaybackServerFixture.h"
#include "remote/http/StatusPage.h"

// The status page of a player that has just started: its outputs' views measure their refresh
// rates over their first refreshes, and the page shows the figures as soon as they are there,
// not a second later.

namespace tolvane::remote::testing {
namespace {

using ::testing::HasSubstr;

using StatusFollowTest = PlaybackServerFixture;

constexpr auto kInterval = PlaybackServer::kMeasuringInterval;

TEST_F(StatusFollowTest, ANewOutputsViewIsFollowedUntilItHasItsRateAndSize) {
    const double start = clock_.now();
    const auto output = std::make_shared<FakePlaybackOutput>(0);
    output->display = output::OutputDisplayStatus{0, {}, "OpenGL"};
    server_->registerPlaybackManager(output);
    const auto shown = [&] {
        const auto snapshot = server_->statusBoard().current();
        EXPECT_EQ(snapshot->outputs.size(), 1u);
        return snapshot->outputs.empty() ? output::OutputDisplayStatus{}
                                         : snapshot->outputs.front().display.value();
    };
    EXPECT_EQ(shown().measuredRefreshRate, 0);

    // The view's first refreshes: its size, then a measured rate.
    output->display->renderingSize = {1920, 1080};
    queue_.advanceBy(kInterval);
    EXPECT_EQ(shown().renderingSize, (std::vector<int>{1920, 1080}));
    output->display->measuredRefreshRate = 59.94;
    queue_.advanceBy(kInterval);
    EXPECT_EQ(shown().measuredRefreshRate, 59.94);
    EXPECT_THAT(statusPage(*server_->statusBoard().current(), identity_),
                HasSubstr("<td>59.94 Hz"));
    EXPECT_LT(clock_.now() - start, AnnouncementTimer::kPeriod / 2);

    // Measured, the view is left to the periodic refresh of the page.
    output->display->measuredRefreshRate = 50;
    queue_.advanceBy(3 * kInterval);
    EXPECT_EQ(shown().measuredRefreshRate, 59.94);
    queue_.advanceTo(start + AnnouncementTimer::kPeriod);
    EXPECT_EQ(shown().measuredRefreshRate, 50);
}

TEST_F(StatusFollowTest, OutputsWithoutAViewOrThatNeverMeasureAreNotFollowedForever) {
    // Past the first tick, the queue holds the periodic tick alone.
    queue_.advanceBy(AnnouncementTimer::kPeriod);
    const std::size_t idle = queue_.pendingCount();
    addOutput(0);  // no view: the page says "?" and there is nothing to wait for
    EXPECT_EQ(queue_.pendingCount(), idle);

    const auto second = addOutput(1);
    second->display = output::OutputDisplayStatus{0, {}, std::nullopt};
    server_->registerPlaybackManager(second);
    EXPECT_EQ(queue_.pendingCount(), idle + 1);
    // A second registration while the first is followed adds no second follower.
    server_->registerPlaybackManager(addOutput(2));
    EXPECT_EQ(queue_.pendingCount(), idle + 1);
    queue_.advanceBy(kInterval * (PlaybackServer::kMeasuringAttempts + 1));
    EXPECT_EQ(queue_.pendingCount(), idle);

    // The server may go while it follows a view.
    server_->registerPlaybackManager(second);
    EXPECT_EQ(queue_.pendingCount(), idle + 1);
    server_.reset();
    queue_.advanceBy(kInterval);
}

}  // namespace
}  // namespace tolvane::remote::testing
