#include <gmock/gmock.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"

// What the program prints and how it ends when its terminal or session goes away, as whoever
// runs it from a start script meets it.

extern char** environ;

namespace tolvane::e2e {
namespace {

using ::testing::EndsWith;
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

// The lines of `log` that hold `part`.
std::vector<std::string> linesWith(const std::string& log, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// A first start finds none of the stores it keeps yet: that is how every player starts, and
// it says so, without an error or a failed open. The next start reads what the first kept.
TEST_F(StandardOutputTest, AFirstStartSaysItsStoresAreNewAndTheNextReadsThem) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    ASSERT_TRUE(muteBothOutputs(*info)) << "the outputs did not take the controller's state";
    ASSERT_TRUE(waitUntil([&] { return storedPlayerStateCount() == 2; }));
    ASSERT_EQ(player_.stop(SIGTERM, kStopTimeout).exitCode, std::optional<int>(0));
    const std::string first = playerLog();
    EXPECT_THAT(first, Not(HasSubstr("*** ERROR"))) << first;
    EXPECT_THAT(first, Not(HasSubstr("cannot open"))) << first;
    EXPECT_EQ(linesWith(first, "no saved prefs yet: ").size(), 1u) << first;
    const auto firstReadings = linesWith(first, "persistence reading from: ");
    EXPECT_EQ(firstReadings.size(), 2u) << first;  // one per output
    for (const std::string& line : firstReadings) {
        EXPECT_THAT(line, EndsWith(" (nothing saved yet)"));
    }

    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    ASSERT_EQ(player_.stop(SIGTERM, kStopTimeout).exitCode, std::optional<int>(0));
    const std::string next = playerLog();
    EXPECT_THAT(next, Not(HasSubstr("no saved prefs yet"))) << next;
    const auto nextReadings = linesWith(next, "persistence reading from: ");
    EXPECT_EQ(nextReadings.size(), 2u) << next;
    for (const std::string& line : nextReadings) {
        EXPECT_THAT(line, EndsWith(".playerstate"));
    }
}

}  // namespace
}  // namespace tolvane::e2e
