#include <gmock/gmock.h>
#include <signal.h>

#include "PlayerFixture.h"

// How the program ends and how a second copy behaves, as a venue's operator meets them.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

using LifecycleTest = PlayerFixture;

TEST_F(LifecycleTest, TerminationEndsWithSuccessAndKeepsTheStoredStates) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    ASSERT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 2; }));

    const auto ending = player_.stop(SIGTERM, kStopTimeout);
    EXPECT_EQ(ending.exitCode, std::optional<int>(0))
        << "ended by signal " << ending.signal.value_or(0);
    EXPECT_EQ(storedPlayerStateCount(), 2u);
}

TEST_F(LifecycleTest, ASecondCopyOnTheSameDisplayAndPortsLeavesAndTheFirstPlaysOn) {
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";

    PlayerProcess second;
    ASSERT_EQ(second.start(TOLVANE_PLAYER_PATH, remoteControlArguments(), playerEnvironment(),
                           folder_ / "second.log"),
              "");
    const auto ending = second.waitForExit(kStopTimeout);
    ASSERT_TRUE(ending) << "the second copy kept running";
    EXPECT_EQ(ending->exitCode, std::optional<int>(0))
        << "ended by signal " << ending->signal.value_or(0) << "; it printed:\n"
        << second.log();

    EXPECT_TRUE(player_.isRunning());
    EXPECT_TRUE(scanForBothOutputs()) << "the first copy stopped answering";
}

}  // namespace
}  // namespace tolvane::e2e
