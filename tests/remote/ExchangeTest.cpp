/*
 * Drives a node over loopback from a test controller and checks what comes back: the reply's name,
 * format and payload, the calls the delegate records, and the node's subscribers. SetUp gives the
 * delegate two reported screens and one unreported one, so a scan's announcement can be compared
 * field by field with a built expectation. Most tests use the fixture's exchange helper for one
 * request and its reply. Where no answer is expected, an empty receiveAll over 150 ms of pumping
 * shows that none was sent.
 */
#include <gmock/gmock.h>

#include "NodeFixture.h"

// Scan, subscription and screen-state messages over loopback, and what the node answers.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;

// Builds a state that differs only by track, so each test can tell from trackID which message's
// state reached which output.
state::GScreenState trackState(std::string track) {
    state::GScreenState s;
    s.trackID = std::move(track);
    return s;
}

class ExchangeTest : public NodeFixture {
  protected:
    void SetUp() override {
        NodeFixture::SetUp();
        state::GScreenInfo first;
        first.number = 1;
        first.profile = "macPlayer";
        first.capabilities = 7;
        // "Mac" and "Mac#2" match except for their numbers; "Mac#3" is listed as unreported, and
        // the scan test expects it to be left out of the announcement.
        delegate_.screens["Mac"] = first;
        state::GScreenInfo second = first;
        second.number = 2;
        delegate_.screens["Mac#2"] = second;
        delegate_.unreported = {"Mac#3"};
    }
};

TEST_F(ExchangeTest, ScanIsAnsweredWithTheAnnouncementAndDoesNotSubscribe) {
    const auto reply = exchange(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "ann");
    // A space marks a plain reply; the large-announcement test gets '$' back instead.
    EXPECT_EQ(reply->format, ' ');
    ASSERT_TRUE(reply->message);
    const auto& info = std::get<state::GNodeInfo>(reply->message->payload);

    state::GNodeInfo expected;
    expected.name = "Stage Left";
    expected.guid = kMachineGUID;
    expected.screens = delegate_.screens;  // "Mac#3" gives no report, so it has no entry
    expected.appName = "Tolvane Player";
    expected.appIdentifier = "org.tolvane.Player";
    expected.appVersion = "0.1.0";
    expected.appBuild = "7";
    expected.http = 44188;
    expected.sysName = "Debian GNU/Linux";
    expected.sysVersion = "12.11";
    expected.hwName = "Stage PC";
    EXPECT_EQ(info, expected);

    // A scan alone leaves the subscriber list empty, unlike a state update or a set-state.
    EXPECT_EQ(node_->subscriberCount(), 0u);
    EXPECT_THAT(delegate_.calls, ElementsAre("open", "apply"));
}

TEST_F(ExchangeTest, StateUpdateReachesTheServerSubscribesAndIsAnswered) {
    wire::Message::StateTable table{{"Mac", trackState("a")}, {"Mac#2", trackState("b")}};
    const auto reply = exchange(wire::Message::stateUpdate(table));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "ann");
    // Each output's state comes in table order, then "count 1" as the controller is subscribed,
    // then one "apply".
    EXPECT_THAT(delegate_.calls,
                ElementsAre("open", "state Mac", "state Mac#2", "count 1", "apply"));
    ASSERT_EQ(delegate_.states.size(), 2u);
    EXPECT_EQ(delegate_.states[0].state.trackID, "a");
    EXPECT_TRUE(delegate_.states[0].fromRemote);
    EXPECT_THAT(node_->subscribers(), ElementsAre(controller_.address()));
}

TEST_F(ExchangeTest, SetStateReachesOnlyTheOutputsNamedUnderThisNode) {
    state::GMultiScreenState mine;
    mine.ids[kMachineGUID] = {"Mac", "Mac#2"};
    mine.ids["someoneElse"] = {"Mac#5"};
    mine.state = trackState("both");
    state::GMultiScreenState other;
    other.ids["someoneElse"] = {"Mac"};
    other.state = trackState("not mine");
    state::GMultiScreenState second;
    second.ids[kMachineGUID] = {"Mac#2"};
    second.state = trackState("second");

    ASSERT_TRUE(exchange(wire::Message::setState({mine, other, second})));
    // Only outputs listed under kMachineGUID reach the delegate. "mine" gives Mac and Mac#2, but
    // not Mac#5, which belongs to someoneElse. "other" gives nothing. "second" gives Mac#2 again,
    // so states[2] holds its track.
    EXPECT_THAT(delegate_.calls,
                ElementsAre("open", "state Mac", "state Mac#2", "state Mac#2", "count 1", "apply"));
    EXPECT_EQ(delegate_.states[0].state.trackID, "both");
    EXPECT_EQ(delegate_.states[2].state.trackID, "second");
}

TEST_F(ExchangeTest, SetStateForOtherNodesStillSubscribesAndAnswers) {
    state::GMultiScreenState other;
    other.ids["someoneElse"] = {"Mac"};
    ASSERT_TRUE(exchange(wire::Message::setState({other})));
    ASSERT_TRUE(exchange(wire::Message::setState({})));
    // The first set-state subscribes the controller ("count 1"). The second, from the same
    // controller, brings no count call, yet both are opened, applied and answered.
    EXPECT_THAT(delegate_.calls, ElementsAre("open", "count 1", "apply", "open", "apply"));
}

TEST_F(ExchangeTest, AnnouncementsOfOtherNodesChangeNothingAndGetNoAnswer) {
    state::GNodeInfo another;
    another.name = "other";
    another.guid = "x";
    controller_.send(wire::Message::ann(another));
    EXPECT_TRUE(controller_.receiveAll(pump(), std::chrono::milliseconds(150)).empty());
    EXPECT_THAT(delegate_.calls, ElementsAre("open", "apply"));
    EXPECT_EQ(node_->subscriberCount(), 0u);
}

TEST_F(ExchangeTest, WithoutServerOnlySetStateIsAnswered) {
    // With no server delegate, scans, subs and state updates get neither an answer nor a
    // subscription. A set-state still subscribes and is answered with an announcement that lists
    // no screens and makes no delegate calls.
    node_->setServerDelegate(nullptr);
    controller_.send(wire::Message::scan(std::nullopt));
    controller_.send(wire::Message::sub(std::nullopt));
    controller_.send(wire::Message::stateUpdate({{"Mac", trackState("a")}}));
    EXPECT_TRUE(controller_.receiveAll(pump(), std::chrono::milliseconds(150)).empty());
    EXPECT_EQ(node_->subscriberCount(), 0u);

    const auto reply = exchange(wire::Message::setState({}));
    ASSERT_TRUE(reply && reply->message);
    EXPECT_TRUE(std::get<state::GNodeInfo>(reply->message->payload).screens.empty());
    EXPECT_EQ(node_->subscriberCount(), 1u);
    EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(ExchangeTest, MessagesFromTheUnusableAddressAreIgnored) {
    // handle is called directly with this address, without the socket, and the delegate sees
    // nothing.
    const Recipient unusable = makeRecipient("::1", 48184);
    node_->handle(wire::Message::stateUpdate({{"Mac", trackState("a")}}), unusable);
    node_->handle(wire::Message::sub(state::GSubInfo{}), unusable);
    EXPECT_TRUE(delegate_.calls.empty());
    EXPECT_EQ(node_->subscriberCount(), 0u);
}

TEST_F(ExchangeTest, LargeAnnouncementsGoOutCompressedAndSmallOnesPlain) {
    // Enough outputs with long load-failure lists to take the JSON past 9,000 bytes.
    for (int i = 0; i < 40; ++i) {
        state::GScreenInfo info;
        info.number = i;
        info.loadFailures = std::vector<std::string>(4, std::string(60, 'f'));
        delegate_.screens["Mac#" + std::to_string(i + 2)] = info;
    }
    const auto large = exchange(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(large && large->message);
    EXPECT_EQ(large->format, '$');
    EXPECT_LT(large->payloadSize, 9001u);
    EXPECT_EQ(std::get<state::GNodeInfo>(large->message->payload), node_->makeAnnouncement());

    // With no screens, the announcement is small enough to go out plain.
    delegate_.screens.clear();
    const auto small = exchange(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->format, ' ');
}

TEST_F(ExchangeTest, SendsFromOtherThreadsAreWrittenBeforeTheCallReturns) {
    // join makes sure announce has returned. The receive then uses no pump and a zero wait, so the
    // datagram must already be waiting.
    std::thread([&] { node_->announce(controller_.address()); }).join();
    // Nothing was left for the send queue or the main queue: the datagram is already there.
    const auto reply = controller_.receive(nullptr, std::chrono::milliseconds(0));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "ann");
}

}  // namespace
}  // namespace tolvane::remote::testing
