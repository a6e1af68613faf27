#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "BigShowRequest.h"
#include "PlayerFixture.h"
#include "ScanProbe.h"
#include "wire/LargeShow.h"
#include "wire/Message.h"

// While a controller's show of tens of thousands of slides is being applied to one output, the
// player stays with its controllers: it answers, it applies what is sent for its other output,
// and it ends when told to. The bounds are many times what an optimised build needs, so they
// only catch a player that holds its main thread until the whole show is up.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlides = 30000;
// Far above what the player should hold its main thread at a stretch, far below what applying
// the whole show in one go took.
constexpr auto kLongestAllowedGap = 10s;
constexpr auto kShowUpTimeout = 180s;

class BigShowApplyTest : public PlayerFixture {
  protected:
    // Starts the player, waits for both outputs and starts probing its main thread.
    void startProbed() {
        ASSERT_EQ(startPlayer(), "");
        ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
        probe_.emplace(kControlPort, 20ms);
        ASSERT_TRUE(probe_->waitForAnswer([](const state::GNodeInfo&) { return true; }, 30s))
            << "the probe got no answer";
    }

    // POSTs the show to the output "Mac"; the moment the player accepted it.
    Clock::time_point postShow() {
        const auto reply = postStateUpdate(kHttpPort, body_);
        EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
        return Clock::now();
    }

    const std::string body_ = stateUpdateBody(wire::testing::blankLayerShow(kSlides));
    std::optional<ScanProbe> probe_;
};

TEST_F(BigShowApplyTest, WhileABigShowIsAppliedTheOtherOutputTakesItsStateAndScansAreAnswered) {
    ASSERT_NO_FATAL_FAILURE(startProbed());
    postShow();
    state::GScreenState mute;
    mute.mute = true;
    controller_.send(wire::Message::stateUpdate({{"Mac#2", mute}}));
    const auto sentMute = Clock::now();

    const auto muted = probe_->waitForAnswer(
        [](const state::GNodeInfo& info) {
            const auto screen = info.screens.find("Mac#2");
            return screen != info.screens.end() && screen->second.mute == true;
        },
        kShowUpTimeout);
    ASSERT_TRUE(muted) << "the other output never took its state";
    EXPECT_LT(*muted - sentMute, kLongestAllowedGap)
        << "the other output's state waited for the whole show";

    ASSERT_TRUE(probe_->waitForAnswer(
        [](const state::GNodeInfo& info) { return showsSlide(info, "Mac", kSlides); },
        kShowUpTimeout))
        << "the show never came up";
    probe_->stop();
    EXPECT_LT(probe_->longestGap(), kLongestAllowedGap)
        << "the player answered nothing for that long while it applied the show";
    // The other output kept what it was sent before the show came up.
    EXPECT_TRUE(scanForAnnouncement([](const state::GNodeInfo& info) {
        const auto screen = info.screens.find("Mac#2");
        return screen != info.screens.end() && screen->second.mute == true &&
               showsSlide(info, "Mac", kSlides);
    }));
}

TEST_F(BigShowApplyTest, SigtermWhileABigShowIsAppliedEndsThePlayer) {
    ASSERT_NO_FATAL_FAILURE(startProbed());
    postShow();
    // Well inside the applying of the show, which takes seconds even when it goes well.
    std::this_thread::sleep_for(300ms);
    const auto signalled = Clock::now();
    ::kill(player_.pid(), SIGTERM);
    const auto ending = player_.waitForExit(kStopTimeout);
    ASSERT_TRUE(ending) << "the player did not end within " << kStopTimeout.count()
                        << " s of SIGTERM";
    EXPECT_EQ(ending->exitCode, std::optional<int>(0))
        << "ended by signal " << ending->signal.value_or(0);
    EXPECT_LT(Clock::now() - signalled, kLongestAllowedGap + 10s);
}

}  // namespace
}  // namespace tolvane::e2e
