/*
 * Two end-to-end checks of how the player ends, built on PlayerFixture. The first brings both
 * outputs up, mutes them so that two player states get stored, ends the player with SIGTERM, and
 * expects exit code 0 with both states still stored. The second starts another copy against the
 * same display and ports, polls the X windows it shows until one appears or the copy exits, and
 * checks that window's title and the copy's log. It then presses Return and expects the copy to
 * exit with 0 while the first copy keeps running and keeps announcing both outputs.
 */
#include <gmock/gmock.h>
#include <signal.h>

#include "PlayerFixture.h"
#include "XWindows.h"

// How the program ends and how a second copy behaves, as a venue's operator meets them.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

using LifecycleTest = PlayerFixture;

// The keysym sent to the alert window further down to press its button.
constexpr std::uint32_t kReturnKeysym = 0xff0d;

TEST_F(LifecycleTest, TerminationEndsWithSuccessAndKeepsTheStoredStates) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    // Waiting for both stored states before the signal makes the count after the exit a check that
    // ending keeps them.
    ASSERT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 2; }));

    const auto ending = player_.stop(SIGTERM, kStopTimeout);
    EXPECT_EQ(ending.exitCode, std::optional<int>(0))
        << "ended by signal " << ending.signal.value_or(0);
    EXPECT_EQ(storedPlayerStateCount(), 2u);
}

TEST_F(LifecycleTest, ASecondCopyOnTheSameDisplayAndPortsSaysWhyItLeavesAndTheFirstPlaysOn) {
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    XWindows windows(xvfb_->displayName());
    ASSERT_TRUE(windows.isConnected());

    PlayerProcess second;
    ASSERT_EQ(second.start(TOLVANE_PLAYER_PATH, remoteControlArguments(), playerEnvironment(),
                           folder_ / "second.log"),
              "");
    // It shows an alert and waits there for the person who started it.
    std::optional<XWindows::Window> alert;
    // The result is not asserted here: if the copy exits before showing a window, alert stays
    // empty and the assertion below prints the copy's log.
    waitUntil(
        [&] {
            const auto shown = windows.shownWindowsOf(second.pid());
            if (!shown.empty()) {
                alert = shown.front();
            }
            return alert || !second.isRunning();
        },
        kStartTimeout);
    ASSERT_TRUE(alert) << "the second copy showed nothing; it printed:\n" << second.log();
    EXPECT_EQ(alert->title, "Tolvane Player");
    // Counted again after the wait; a second window would mean the copy also opened player
    // outputs.
    EXPECT_EQ(windows.shownWindowsOf(second.pid()).size(), 1u) << "it opened players";
    EXPECT_THAT(second.log(),
                ::testing::HasSubstr("Only one copy of Tolvane Player can be running at a time."));

    // Return takes the alert's one button, Quit.
    ASSERT_TRUE(windows.pressKey(alert->id, kReturnKeysym));
    const auto ending = second.waitForExit(kStopTimeout);
    ASSERT_TRUE(ending) << "the second copy kept running";
    EXPECT_EQ(ending->exitCode, std::optional<int>(0))
        << "ended by signal " << ending->signal.value_or(0) << "; it printed:\n"
        << second.log();

    // The first copy must survive the second one's start and exit.
    EXPECT_TRUE(player_.isRunning());
    EXPECT_TRUE(scanForBothOutputs()) << "the first copy stopped answering";
}

}  // namespace
}  // namespace tolvane::e2e
