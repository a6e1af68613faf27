/*
 * Checks a GQuorlin node on its own: binding its UDP port, start and stop, sending after stop or
 * without a route, and where its identifier comes from. Each test uses the node that the fixture's
 * SetUp made and reads the captured log lines the node writes. The identifier tests also read the
 * host preferences, where the identifier sits under GQuorlinGUID.
 */
#include <gmock/gmock.h>

#include "NodeFixture.h"

// Opening, closing and the node identifier.

namespace tolvane::remote::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class NodeLifecycleTest : public NodeFixture {};

TEST_F(NodeLifecycleTest, ASecondNodeOnTheSamePortFailsToBindAndTheFirstGoesOn) {
    GQuorlinConfig same = config();
    // Taking the first node's bound port makes the second bind fail, so makeNode returns null and
    // leaves the controller aimed where it was.
    same.localPort = node_->boundPort();
    EXPECT_FALSE(makeNode(same));
    EXPECT_THAT(log_.traces(), Contains("Failed opening port " + std::to_string(same.localPort) +
                                        " (UDP, IPv4): Address already in use"));
    controller_.aimAt(node_->boundPort());
    // A scan that gets an answer shows the first node kept its socket through the failed bind.
    EXPECT_TRUE(exchange(wire::Message::scan(std::nullopt)));
}

TEST_F(NodeLifecycleTest, StartTellsWhereItListens) {
    EXPECT_THAT(log_.traces(),
                Contains("Socket listening on 0.0.0.0:" + std::to_string(node_->boundPort())));
    EXPECT_TRUE(node_->start());  // already listening
}

TEST_F(NodeLifecycleTest, StoppingTwiceIsHarmlessAndLaterSendsFindNoSocket) {
    node_->stop();
    node_->stop();
    EXPECT_EQ(node_->boundPort(), 0u);
    // After stop the port reads 0, and a send is only logged as finding no socket.
    node_->sendData(wire::Bytes{1, 2, 3}, controller_.address());
    EXPECT_THAT(log_.errors(), Contains("*** ERROR .gquorlinSend: no socket"));
}

TEST_F(NodeLifecycleTest, ASendWithoutARouteIsLoggedWithTheSocketError) {
    // The private network has no route to anything but loopback.
    node_->sendData(wire::Bytes{1, 2, 3}, makeRecipient("255.255.255.255", 48184));
    EXPECT_THAT(log_.errors(), Contains(HasSubstr(".gquorlinSend: Unable to send data, ")));
}

TEST_F(NodeLifecycleTest, TheMachineIdentifierIsStoredOnFirstUseAndReadBackLater) {
    EXPECT_EQ(node_->guid(), kMachineGUID);
    EXPECT_EQ(preferences_.string("GQuorlinGUID"), kMachineGUID);
}

TEST_F(NodeLifecycleTest, AStoredIdentifierIsUsedUnchangedAndNeverOverwritten) {
    // A value stored before the node is made wins over the services' defaultNodeGUID, which would
    // give kMachineGUID.
    preferences_.setString("GQuorlinGUID", "x");
    auto node = makeNode(config());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->guid(), "x");
    EXPECT_EQ(preferences_.string("GQuorlinGUID"), "x");
}

TEST_F(NodeLifecycleTest, WithoutAMachineIdentifierARandomOneIsMadeOnceAndKept) {
    GQuorlin::Services machineWithoutIdentity = services();
    // With no default identifier the node makes a seven-character one. The second node, made after
    // the first is gone, gets the same one back from the preferences.
    machineWithoutIdentity.defaultNodeGUID = [] { return std::optional<std::string>(); };
    auto first = GQuorlin::make(config(), machineWithoutIdentity);
    ASSERT_TRUE(first);
    const std::string made = first->guid();
    EXPECT_EQ(made.size(), 7u);
    first.reset();
    auto second = GQuorlin::make(config(), machineWithoutIdentity);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->guid(), made);
}

}  // namespace
}  // namespace tolvane::remote::testing
