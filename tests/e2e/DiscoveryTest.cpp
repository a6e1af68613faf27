#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "PlayerFixture.h"
#include "remote/GQuorlinConfig.h"
#include "wire/Message.h"

// A controller finds the player as it would on a show network: by scanning, and by
// subscribing to its announcements.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

using DiscoveryTest = PlayerFixture;

// How long an answer may take on a busy machine: a bound for a player that does not answer.
constexpr auto kAnswerTimeout = 60s;
// A subscriber's announcements counted, the answer among them (all within the five seconds a
// subscription lasts), and the longest the middle one of the gaps between them may be, in
// seconds.
constexpr std::size_t kSubscriberAnnouncements = 4;
constexpr double kLongestMiddleGap = 2.0;

std::vector<std::string> outputNames(const state::GNodeInfo& info) {
    std::vector<std::string> names;
    for (const auto& [name, screen] : info.screens) {
        names.push_back(name);
    }
    return names;
}

// The Debian point release this machine runs ("12.11"); empty elsewhere.
std::string debianPointRelease() {
    std::ifstream file("/etc/debian_version");
    std::string line;
    std::getline(file, line);
    return !line.empty() && line.front() >= '0' && line.front() <= '9' ? line : std::string();
}

bool isAnnouncement(const std::optional<remote::testing::TestController::Received>& received) {
    return received && received->message && received->message->kind() == wire::MessageKind::ann;
}

// The announcements that have arrived at `listener` and are waiting there.
std::size_t waitingAnnouncements(remote::testing::TestController& listener) {
    std::size_t count = 0;
    while (const auto received = listener.receive(nullptr, std::chrono::milliseconds(0))) {
        count += isAnnouncement(received);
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
    const auto first = scanForBothOutputs();
    ASSERT_TRUE(first) << "no announcement listed two presenting outputs";
    // Xvfb's monitors refresh at 60 Hz, and the rate is measured from its v-blank events as they
    // come: on a busy machine the first come late, and the measure settles as more come.
    const auto near60 = [](const state::GNodeInfo& announced) {
        return std::all_of(announced.screens.begin(), announced.screens.end(), [](const auto& s) {
            return std::abs(s.second.refreshRate.value_or(0) - 60) <= 6;
        });
    };
    const auto settled = near60(*first) ? first : scanForAnnouncement(near60);
    const auto& info = settled ? settled : first;

    EXPECT_FALSE(info->name.empty());
    EXPECT_FALSE(info->guid.empty());
    EXPECT_EQ(info->http, kHttpPort);
    EXPECT_EQ(info->appIdentifier, "org.tolvane.Player");
    // Major and minor, and a patch only when it is not 0.
    EXPECT_THAT(info->sysVersion.value_or(""), MatchesRegex("[0-9]+\\.[0-9]+(\\.[1-9][0-9]*)?"));
    if (const std::string point = debianPointRelease(); !point.empty()) {
        EXPECT_EQ(info->sysVersion, point);
    }
    EXPECT_THAT(outputNames(*info), ElementsAre("Mac", "Mac#2"));
    std::set<std::string> screenNames;
    for (const auto& [output, screen] : info->screens) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(screen.local);
        ASSERT_TRUE(screen.name);
        screenNames.insert(*screen.name);
        // A monitor's size, not the whole X screen the two monitors share.
        EXPECT_EQ(screen.size, (std::vector<std::int64_t>{1920, 1080}));
        EXPECT_NEAR(screen.refreshRate.value_or(0), 60, 6);
        EXPECT_TRUE(screen.renderStack);
    }
    EXPECT_EQ(screenNames.size(), 2u) << "each output has a name of its own";
}

TEST_F(DiscoveryTest, ASubscriberHearsEverySecondAndAScannerOnlyOnce) {
    // Where the player broadcasts: what arrives here tells how far the player has got, however
    // slowly the machine runs it.
    remote::testing::TestController broadcasts(remote::GQuorlinConfig{}.announcementPort);
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "the player never answered a scan";
    // Answers to the scans repeated while the player started up may trail the first.
    discardUntilQuiet();

    controller_.send(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(isAnnouncement(controller_.receive(nullptr, kAnswerTimeout)))
        << "the player did not answer the scan";
    // Nothing more: the player's own broadcasts go to the announcement port, not to the
    // controller. Listened to until two more of them have gone out.
    waitingAnnouncements(broadcasts);
    std::size_t broadcastsHeard = 0;
    std::size_t more = 0;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (broadcastsHeard < 2 && std::chrono::steady_clock::now() < deadline) {
        broadcastsHeard += isAnnouncement(broadcasts.receive(nullptr, 50ms));
        more += waitingAnnouncements(controller_);
    }
    more += waitingAnnouncements(controller_);
    EXPECT_EQ(more, 0u) << "the scanner heard more than the answer (the player broadcast "
                        << broadcastsHeard << " times meanwhile)";

    controller_.send(wire::Message::sub(std::nullopt));
    // The answer, then one announcement a second. A busy machine makes some of them late; the
    // middle one of the gaps between them still shows the pace, and the broadcasts' pace
    // (every few seconds) is well above its bound.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    const auto subscribedUntil = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (arrivals.size() < kSubscriberAnnouncements &&
           std::chrono::steady_clock::now() < subscribedUntil) {
        if (isAnnouncement(controller_.receive(nullptr, 100ms))) {
            arrivals.push_back(std::chrono::steady_clock::now());
        }
    }
    ASSERT_EQ(arrivals.size(), kSubscriberAnnouncements)
        << "the subscriber stopped hearing the player";
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        gaps.push_back(std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count());
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], kLongestMiddleGap)
        << "seconds between announcements: " << ::testing::PrintToString(gaps);
}

}  // namespace
}  // namespace tolvane::e2e
