#include <gmock/gmock.h>
#include <signal.h>

#include <string>
#include <vector>

#include "PlayerFixture.h"

// What the program prints and how it ends when its terminal or session goes away, as whoever
// runs it from a start script meets it.

extern char** environ;

namespace tolvane::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using StandardOutputTest = PlayerFixture;

// What a library says about the machine's graphics devices on its own, where there are none.
constexpr const char* kLibraryNotice = "/sys/class/drm";

TEST(StandardOutput, HelpIsTheFirstAndOnlyThingPrinted) {
    const state::testing::TempFolder folder;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    PlayerProcess player;
    ASSERT_EQ(player.start(TOLVANE_PLAYER_PATH, {"--help"}, environment, folder.path() / "log"),
              "");
    const auto ending = player.waitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, std::optional<int>(0));
    EXPECT_THAT(player.log(), StartsWith("Usage: "));
    EXPECT_THAT(player.log(), Not(HasSubstr(kLibraryNotice)));
}

TEST_F(StandardOutputTest, APlayerThatRunsAndEndsPrintsNoLibraryNotices) {
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    const auto ending = player_.stop(SIGTERM, kStopTimeout);
    EXPECT_EQ(ending.exitCode, std::optional<int>(0));
    EXPECT_THAT(playerLog(), Not(HasSubstr(kLibraryNotice)));
    // Its own lines are still there.
    EXPECT_THAT(playerLog(), HasSubstr("Socket listening on 0.0.0.0:"));
}

TEST_F(StandardOutputTest, AHangUpEndsThePlayerAsTerminationDoes) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    ASSERT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 2; }));

    const auto ending = player_.stop(SIGHUP, kStopTimeout);
    EXPECT_EQ(ending.exitCode, std::optional<int>(0))
        << "ended by signal " << ending.signal.value_or(0);
    EXPECT_EQ(storedPlayerStateCount(), 2u);
}

}  // namespace
}  // namespace tolvane::e2e
