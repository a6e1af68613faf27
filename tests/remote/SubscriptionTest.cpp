#include <gmock/gmock.h>

#include "NodeFixture.h"
#include "media/container/MediaContainer.h"
#include "remote/AnnouncementTimer.h"

// Subscribers: who gets the announcements, for how long, and what a subscription sets.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;

class SubscriptionTest : public NodeFixture {};

TEST_F(SubscriptionTest, SubscriberGetsAnAnnouncementEverySecondUntilItsSubscriptionRunsOut) {
    AnnouncementTimer timer(queue_);
    timer.setNode(node_.get());
    // The introduction: announcement to the broadcast address, scan to the other nodes' port.
    expectIntroduction();

    ASSERT_TRUE(exchange(wire::Message::sub(std::nullopt)));  // subscribed at t = 1000
    EXPECT_THAT(delegate_.counts, ElementsAre(1));

    // Ticks at 1001 ... 1005 reach the subscriber; the one at 1006 finds it expired (its
    // time ran out at 1005) and nobody else.
    queue_.advanceBy(5.0);
    EXPECT_EQ(receiveCount(5), 5u);
    queue_.advanceBy(1.0);
    EXPECT_EQ(receiveCount(0), 0u);
    EXPECT_THAT(delegate_.counts, ElementsAre(1, 0));
    EXPECT_EQ(timer.broadcastCounter(), 0u);

    // From then on the broadcast schedule runs again, starting at its first tick.
    queue_.advanceBy(2.0);
    EXPECT_EQ(receiveCount(2, announcements_), 2u);
    EXPECT_EQ(timer.broadcastCounter(), 2u);
    timer.setNode(nullptr);
}

TEST_F(SubscriptionTest, WithoutSubscribersTheBroadcastThinsOut) {
    AnnouncementTimer timer(queue_);
    timer.setNode(node_.get());
    expectIntroduction();
    // Ticks 1 to 9, then 12, 15, ..., 27 and 30.
    queue_.advanceBy(30.0);
    const auto broadcasts = receiveCount(16, announcements_);
    EXPECT_EQ(broadcasts, 16u);
    EXPECT_EQ(timer.broadcastCounter(), 30u);
    timer.setNode(nullptr);
    queue_.advanceBy(5.0);  // without a node the count goes on, and nothing is sent
    EXPECT_EQ(receiveCount(0, announcements_), 0u);
    EXPECT_EQ(timer.broadcastCounter(), 35u);
}

TEST_F(SubscriptionTest, EachSubscribingMessageRenewsTheSameEntry) {
    ASSERT_TRUE(exchange(wire::Message::sub(std::nullopt)));
    queue_.advanceBy(4.0);
    ASSERT_TRUE(exchange(wire::Message::stateUpdate({})));
    queue_.advanceBy(4.0);
    node_->announceToSubscribers();  // 8 s after the first, 4 s after the renewal
    EXPECT_EQ(node_->subscriberCount(), 1u);
    EXPECT_THAT(delegate_.counts, ElementsAre(1));

    // The same host from another port is another subscriber.
    TestController second;
    second.aimAt(node_->boundPort());
    second.send(wire::Message::sub(std::nullopt));
    ASSERT_TRUE(second.receive(pump()));
    EXPECT_EQ(node_->subscriberCount(), 2u);

    queue_.advanceBy(1.0);  // the first expires exactly now and stays until the next pass
    node_->expireSubscribers();
    EXPECT_EQ(node_->subscriberCount(), 2u);
    queue_.advanceBy(0.5);
    node_->expireSubscribers();
    EXPECT_THAT(node_->subscribers(), ElementsAre(second.address()));
    EXPECT_THAT(delegate_.counts, ElementsAre(1, 2, 1));
}

TEST_F(SubscriptionTest, PromptRefreshAnswersAllSubscribersOnceAndDelaysTheNextTick) {
    AnnouncementTimer timer(queue_);
    timer.setNode(node_.get());
    expectIntroduction();
    queue_.advanceBy(0.5);

    timer.playbackStateDidChange();  // nobody subscribed: nothing
    EXPECT_FALSE(timer.isClientRefreshPending());

    ASSERT_TRUE(exchange(wire::Message::sub(std::nullopt)));
    timer.playbackStateDidChange();
    timer.playbackStateDidChange();
    EXPECT_TRUE(timer.isClientRefreshPending());
    EXPECT_EQ(receiveCount(1), 1u);
    EXPECT_FALSE(timer.isClientRefreshPending());

    // The periodic tick now comes a full second after the refresh, not at the old 1.0.
    queue_.advanceBy(0.9);
    EXPECT_EQ(receiveCount(0), 0u);
    queue_.advanceBy(0.1);
    EXPECT_EQ(receiveCount(1), 1u);
    timer.setNode(nullptr);
}

TEST_F(SubscriptionTest, SubWithMediaTimeSetsTheControllerClockSourceAndMediaBase) {
    std::vector<std::string> posted;
    std::vector<base::ScopedObserver> observers;
    for (std::string_view name :
         {playback::kPlaybackDefaultsDidChange, media::kPlaybackMediaBaseDidChange,
          media::kPlaybackQuorlinSourceDidChange}) {
        observers.push_back(center_.observe(std::string(name), &environment_,
                                            [&](const auto& n) { posted.push_back(n.name); }));
    }
    const Recipient controller = makeRecipient("127.0.0.1", 50000);

    state::GSubInfo first;
    first.mediaTime = 100.0;
    first.mediaBase = "http:///media/";
    node_->handle(wire::Message::sub(first), controller);
    ASSERT_TRUE(environment_.mediaClock());
    EXPECT_EQ(*environment_.mediaClock(), playback::MediaClock::start(100.0, clock_.now()));
    EXPECT_EQ(environment_.quorlinSource(), controller);
    EXPECT_EQ(environment_.mediaBase(), "http:///media/");
    EXPECT_THAT(posted,
                ElementsAre("playbackQuorlinSourceDidChange", "playbackMediaBaseDidChange"));

    // A later one updates the clock; without a media base it clears the held one.
    queue_.advanceBy(1.0);
    state::GSubInfo later;
    later.mediaTime = 101.0;
    node_->handle(wire::Message::sub(later), controller);
    EXPECT_EQ(environment_.mediaClock()->refTime, 101.0);
    EXPECT_FALSE(environment_.mediaBase());

    // Defaults alone replace the defaults, post every time, and touch nothing else.
    posted.clear();
    state::GSubInfo defaultsOnly;
    defaultsOnly.defaults.emplace();
    defaultsOnly.defaults->timeout = 30;
    node_->handle(wire::Message::sub(defaultsOnly), makeRecipient("127.0.0.2", 50000));
    node_->handle(wire::Message::sub(defaultsOnly), controller);
    EXPECT_THAT(posted, ElementsAre("playbackDefaultsDidChange", "playbackDefaultsDidChange"));
    EXPECT_EQ(environment_.playbackDefaults()->timeout, 30);
    EXPECT_EQ(environment_.quorlinSource(), controller);
    EXPECT_EQ(node_->subscriberCount(), 2u);
}

TEST_F(SubscriptionTest, TheSubscriberTableIsCapped) {
    GQuorlinConfig small = config();
    small.subscriberCapacity = 3;
    auto node = makeNode(small);
    ASSERT_TRUE(node);
    node->setServerDelegate(&delegate_);
    for (std::uint16_t port = 50000; port < 50010; ++port) {
        node->handle(wire::Message::sub(std::nullopt), makeRecipient("127.0.0.1", port));
    }
    EXPECT_EQ(node->subscriberCount(), 3u);
    // Renewals of those already in go on working.
    node->handle(wire::Message::sub(std::nullopt), makeRecipient("127.0.0.1", 50000));
    EXPECT_EQ(node->subscriberCount(), 3u);
    const auto errors = log_.errors();
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) {
                                return line.find("Subscriber table full") != std::string::npos;
                            }),
              1);
}

}  // namespace
}  // namespace tolvane::remote::testing
