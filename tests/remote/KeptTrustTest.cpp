#include <gmock/gmock.h>

#include <algorithm>

#include "NodeFixture.h"
#include "remote/SubscriberTable.h"

// A controller the player served that paused keeps its trust for a while. Coming back to a
// table with no place for it must not cost it that trust: it is still the controller served.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Add = SubscriberTable::AddResult;

TEST(SubscriberTableTest, TrustKeptAfterAPauseStaysWhenTheControllerIsTurnedAway) {
    const Recipient paused = makeRecipient("10.0.0.1", 1);
    struct Case {
        const char* name;
        std::size_t capacity, perAddress;
        // Trusted entries that take the places while it pauses.
        std::vector<Recipient> inTheWay;
        Add refusal;
    };
    const Case cases[] = {
        {"the table is full",
         2,
         8,
         {makeRecipient("10.0.0.2", 1), makeRecipient("10.0.0.3", 1)},
         Add::refused},
        {"its address's share is full",
         8,
         1,
         {makeRecipient("10.0.0.1", 2)},
         Add::refusedForAddress},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SubscriberTable table(test.capacity, test.perAddress);
        ASSERT_EQ(table.add(paused, 0, true, true), Add::added);
        ASSERT_EQ(table.expire(6), 1u);
        for (const auto& other : test.inTheWay) {
            ASSERT_EQ(table.add(other, 6, true, true), Add::added);
        }
        const auto trusted = table.trustedRecipients();
        const auto generation = table.trustGeneration();

        EXPECT_EQ(table.add(paused, 7, true, false), test.refusal);
        EXPECT_EQ(table.trustedRecipients(), trusted);
        EXPECT_EQ(table.trustGeneration(), generation);
        EXPECT_TRUE(table.isTrustedAddress(paused.address()));

        // Once a place is free it comes back trusted, within the minute of its pause.
        for (std::size_t i = 1; i < test.inTheWay.size(); ++i) {
            ASSERT_EQ(table.add(test.inTheWay[i], 10), Add::renewed);
        }
        ASSERT_EQ(table.expire(12), 1u);
        EXPECT_EQ(table.add(paused, 12, false, false), Add::added);
        EXPECT_TRUE(table.isTrusted(paused));
    }
}

// Untrusted addresses get no replies at all here, so a reply shows the player's trust.
class KeptTrustTest : public NodeFixture {
  protected:
    void SetUp() override {
        GQuorlinConfig c = config();
        c.subscriberCapacity = 2;
        c.replyLimits.untrustedBytesRate = 0;
        c.replyLimits.untrustedBytesBurst = 0;
        c.replyLimits.newcomerScanBytesRate = 0;
        c.replyLimits.newcomerScanBytesBurst = 0;
        c.replyLimits.askedAgainBytesRate = 0;
        c.replyLimits.askedAgainBytesBurst = 0;
        node_ = makeNode(c);
        ASSERT_TRUE(node_);
        node_->setServerDelegate(&delegate_);
    }

    // Sends `message` from `controller` and turns the main queue once the node has it.
    void deliver(TestController& controller, const wire::Message& message) {
        controller.aimAt(node_->boundPort());
        controller.send(message);
        ASSERT_TRUE(waitForQueued(1, std::chrono::seconds(60)));
        queue_.runPending();
    }

    static wire::Message stateForThisPlayer() {
        state::GMultiScreenState state;
        state.ids[kMachineGUID] = {"Mac"};
        return wire::Message::setState({state});
    }
};

TEST_F(KeptTrustTest, AControllerTurnedAwayAfterAPauseIsStillAnsweredAsTheOneServed) {
    TestController paused("127.0.0.2");
    TestController others[] = {TestController("127.0.0.3"), TestController("127.0.0.4")};
    ASSERT_NO_FATAL_FAILURE(deliver(paused, stateForThisPlayer()));
    ASSERT_TRUE(paused.receive(pump()));
    // It pauses; two controllers whose states the player takes fill the table meanwhile.
    queue_.advanceBy(SubscriberTable::kSubscriptionSeconds + 1);
    node_->expireSubscribers();
    ASSERT_EQ(node_->subscriberCount(), 0u);
    for (auto& other : others) {
        ASSERT_NO_FATAL_FAILURE(deliver(other, stateForThisPlayer()));
        ASSERT_TRUE(other.receive(pump()));
    }

    ASSERT_NO_FATAL_FAILURE(deliver(paused, wire::Message::sub(std::nullopt)));
    ASSERT_TRUE(paused.receive(pump()));
    EXPECT_THAT(node_->subscribers(), ElementsAre(others[0].address(), others[1].address()));
    EXPECT_THAT(log_.errors(), ElementsAre(HasSubstr("Subscriber table full, turned away")));
    // Turned away, it is still answered as the controller served.
    ASSERT_NO_FATAL_FAILURE(deliver(paused, wire::Message::scan(std::nullopt)));
    EXPECT_TRUE(paused.receive(pump()));
}

}  // namespace
}  // namespace tolvane::remote::testing
