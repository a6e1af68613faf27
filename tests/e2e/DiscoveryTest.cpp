#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "PlayerFixture.h"
#include "wire/Message.h"

// A controller finds the player as it would on a show network: by scanning, and by
// subscribing to its announcements.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

using DiscoveryTest = PlayerFixture;

std::vector<std::string> outputNames(const state::GNodeInfo& info) {
    std::vector<std::string> names;
    for (const auto& [name, screen] : info.screens) {
        names.push_back(name);
    }
    return names;
}

// The announcements among `received`.
std::size_t announcementCount(
    const std::vector<remote::testing::TestController::Received>& received) {
    std::size_t count = 0;
    for (const auto& datagram : received) {
        count += datagram.message && datagram.message->kind() == wire::MessageKind::ann;
    }
    return count;
}

TEST_F(DiscoveryTest, TheStartUpScanGoesToTheServerPortAtTheBroadcastAddressGiven) {
    ASSERT_EQ(startPlayer(), "");
    std::optional<remote::testing::TestController::Received> scan;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!scan && std::chrono::steady_clock::now() < deadline && player_.isRunning()) {
        auto received = controller_.receive(nullptr, 250ms);
        if (received && received->name == "scan") {
            scan = std::move(received);
        }
    }
    ASSERT_TRUE(scan) << "no scan from the player reached the controller";
    ASSERT_TRUE(scan->message);
    EXPECT_EQ(scan->message->kind(), wire::MessageKind::scan);
}

TEST_F(DiscoveryTest, AScanIsAnsweredWithBothOutputsEachFillingItsMonitor) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";

    EXPECT_FALSE(info->name.empty());
    EXPECT_FALSE(info->guid.empty());
    EXPECT_EQ(info->http, kHttpPort);
    EXPECT_THAT(outputNames(*info), ElementsAre("Mac", "Mac#2"));
    std::set<std::string> screenNames;
    for (const auto& [output, screen] : info->screens) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(screen.local);
        ASSERT_TRUE(screen.name);
        screenNames.insert(*screen.name);
        // A monitor's size, not the whole X screen the two monitors share.
        EXPECT_EQ(screen.size, (std::vector<std::int64_t>{1920, 1080}));
        // Xvfb's monitors refresh at 60 Hz; the rate is measured from its v-blank events.
        EXPECT_NEAR(screen.refreshRate.value_or(0), 60, 6);
        EXPECT_TRUE(screen.renderStack);
    }
    EXPECT_EQ(screenNames.size(), 2u) << "each output has a name of its own";
}

TEST_F(DiscoveryTest, ASubscriberHearsEverySecondAndAScannerOnlyOnce) {
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForAnnouncement()) << "the player never answered a scan";
    // Answers to the scans repeated while the player started up may trail the first.
    std::this_thread::sleep_for(1s);
    discardReceived();

    controller_.send(wire::Message::scan(std::nullopt));
    // The answer, and nothing more: the player's own broadcasts go to the announcement port,
    // not to the controller.
    EXPECT_EQ(announcementCount(controller_.receiveAll(nullptr, 2500ms)), 1u);

    controller_.send(wire::Message::sub(std::nullopt));
    // The answer, then one announcement a second.
    EXPECT_GE(announcementCount(controller_.receiveAll(nullptr, 3500ms)), 2u);
}

}  // namespace
}  // namespace tolvane::e2e
