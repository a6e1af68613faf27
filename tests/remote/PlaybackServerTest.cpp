/*
 * Exercises PlaybackServer against fake outputs registered under tags; in these tests tag 0 is the
 * output "Mac" and tags 1 and 2 are "Mac#2" and "Mac#3". States arrive in one of two ways. They
 * come as datagrams that the node queues and the server handles in one turn of the main queue, or
 * directly through receiveState, whose last argument marks a network state to persist. Each test
 * reads the outputs' applied states, the server's sequencing and link accessors, and the count of
 * locked-state notices that the fixture observes. HTTP requests reach the player server through
 * exchangeRaw.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "PlaybackServerFixture.h"
#include "remote/http/StatusPage.h"
#include "state/ComputerName.h"

// The playback server between the node and the outputs: batches merged per output, the
// sequencing check, the controller links, resets, and remote control switched by the user
// default.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A state holding only the sequencing realm and clock, so that acceptance or refusal is all that
// differs between calls.
state::GScreenState sequenced(std::optional<std::int64_t> realm, std::optional<double> clock) {
    state::GScreenState s;
    s.seqrealm = realm;
    s.seqclock = clock;
    return s;
}

// A state naming a controller base and a player name; a state that has both becomes a controller
// link for the output that takes it.
state::GScreenState linked(std::string base, std::string name) {
    state::GScreenState s;
    s.satbase = std::move(base);
    s.satname = std::move(name);
    return s;
}

class PlaybackServerTest : public PlaybackServerFixture {
  protected:
    // Waits (without turning the main queue) until the server's node has queued `count`.
    bool waitForNodeQueue(std::size_t count) {
        // Polls without turning the main queue, so every datagram stays queued and the next
        // runPending handles them all as one batch; gives up after five seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (server_->quorlin()->queuedMessageCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(PlaybackServerTest, ABatchOfDatagramsIsMergedAndAppliedOncePerOutput) {
    const auto mac = addOutput(0);
    const auto second = addOutput(1);
    enableRemoteControl();

    // Even i go to "Mac" with slideNumber i and odd i go to "Mac#2" with seek i, so the last
    // values are 98 for Mac and 99 for Mac#2, which the merge must keep.
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i) {
        state::GScreenState s;
        if (i % 2 == 0) {
            s.slideNumber = i;
            if (i == 0) {
                s.trackID = "first";  // only in the first: survives the merge
            }
            controller_.send(wire::Message::stateUpdate({{"Mac", s}}));
        } else {
            s.seek = i;
            controller_.send(wire::Message::stateUpdate({{"Mac#2", s}}));
        }
    }
    // No output by that name: dropped, and its controller names link nothing.
    controller_.send(wire::Message::stateUpdate({{"Ghost", linked("Booth", "Ghost")}}));
    controller_.send(wire::Message::stateUpdate({{"Mac", linked("Booth", "Left")}}));
    // The hundred updates plus the Ghost state and the linked state.
    ASSERT_TRUE(waitForNodeQueue(kCount + 2));

    // One turn handles the whole queue as a single batch, which is closed again when the turn
    // ends.
    queue_.runPending();
    EXPECT_FALSE(server_->isBatchOpen());
    ASSERT_EQ(mac->applied.size(), 1u);
    ASSERT_EQ(second->applied.size(), 1u);
    const auto& macState = mac->applied[0].state;
    // Persisted, since the states came from the network.
    EXPECT_TRUE(mac->applied[0].persist);
    EXPECT_EQ(macState.slideNumber, kCount - 2);
    EXPECT_EQ(macState.trackID, "first");
    EXPECT_EQ(macState.satbase, "Booth");
    // Seeks went only to Mac#2, so none leaks into Mac's merged state.
    EXPECT_FALSE(macState.seek);
    EXPECT_EQ(second->applied[0].state.seek, kCount - 1);
    EXPECT_FALSE(second->applied[0].state.slideNumber);

    // Only Mac's link is recorded; the Ghost state was dropped along with its names.
    EXPECT_THAT(server_->quorlinLink(),
                ElementsAre(std::pair{std::string("Mac"), QuorlinLink{"Booth", "Left"}}));
    EXPECT_TRUE(server_->hasQuorlinSubscribers());
}

// The node gives each received state up to the batch: one meant for two outputs still reaches
// both whole, and a later message of the batch merges into what was taken over.
TEST_F(PlaybackServerTest, AShowForTwoOutputsReachesBothWholeAndMergesWithALaterMessage) {
    const auto mac = addOutput(0);
    const auto second = addOutput(1);
    enableRemoteControl();

    state::CompositionFileData show;
    show.formatVersion = 7;
    show.tracks.emplace().push_back({.identifier = "t1", .name = "Main", .slides = {}});
    state::GMultiScreenState both;
    // Keyed by this node's identifier with both output names, so one setState addresses both
    // outputs.
    both.ids[server_->quorlin()->guid()] = {"Mac", "Mac#2"};
    both.state.composition = show;
    both.state.trackID = "shared";
    controller_.send(wire::Message::setState({both}));
    state::GScreenState slide;
    slide.slideNumber = 4;
    controller_.send(wire::Message::stateUpdate({{"Mac", slide}}));
    // The setState and the later update, both still queued.
    ASSERT_TRUE(waitForNodeQueue(2));

    queue_.runPending();
    ASSERT_EQ(mac->applied.size(), 1u);
    ASSERT_EQ(second->applied.size(), 1u);
    for (const auto* state : {&mac->applied[0].state, &second->applied[0].state}) {
        EXPECT_EQ(state->composition, show);
        EXPECT_EQ(state->trackID, "shared");
    }
    // The slide from the later update merges into Mac's copy only; Mac#2's copy stays without one.
    EXPECT_EQ(mac->applied[0].state.slideNumber, 4);
    EXPECT_FALSE(second->applied[0].state.slideNumber);
}

TEST_F(PlaybackServerTest,
       WithoutABatchAStateIsAppliedAtOnceAndStoredOnlyWhenItCameFromTheNetwork) {
    const auto mac = addOutput(0);
    // The third argument is the persist flag handed on to the output; Mac#2 has no output here, so
    // only two states are applied.
    server_->receiveState(sequenced(std::nullopt, std::nullopt), "Mac", true);
    server_->receiveState(sequenced(std::nullopt, std::nullopt), "Mac", false);
    server_->receiveState(sequenced(std::nullopt, std::nullopt), "Mac#2", true);
    ASSERT_EQ(mac->applied.size(), 2u);
    EXPECT_TRUE(mac->applied[0].persist);
    EXPECT_FALSE(mac->applied[1].persist);

    // An empty batch applies nothing; closing twice is harmless.
    server_->openCoalescedPlaybackState();
    EXPECT_TRUE(server_->isBatchOpen());
    server_->applyCoalescedStates();
    server_->applyCoalescedStates();
    EXPECT_EQ(mac->applied.size(), 2u);
}

TEST_F(PlaybackServerTest, SequencingAcceptsEachOutputsClockForwardAndHoldsARealmForTenSeconds) {
    const auto mac = addOutput(0);
    const auto second = addOutput(1);
    const auto third = addOutput(2);
    // The fake clock's time now; each step moves the queue, and with it the clock, to start plus
    // the step's offset.
    const double start = clock_.now();
    struct Step {
        double at;  // seconds after the start
        std::string player;
        std::optional<std::int64_t> realm;
        std::optional<double> clock;
        bool accepted;
    };
    const std::vector<Step> steps = {
        {0, "Mac", 7, 5, true},     // no realm held yet
        {0, "Mac", 7, 5, false},    // the same clock again
        {0, "Mac", 7, 4, false},    // an older clock
        {0, "Mac", 7, 6, true},     // a newer clock
        {0, "Mac#2", 7, 1, true},   // clocks are per output: none held, above 0
        {0, "Mac#3", 7, 0, false},  // none held, not above 0
        {0, "Mac#3", 7, -1, false},
        {9.9, "Mac", 8, 1, false},           // another realm within 10 s of Mac's last acceptance
        {10, "Mac", 8, 1, true},             // ... and once 10 s have passed
        {10, "Mac#2", 7, 2, true},           // the realm is one for all outputs: 7 is now the other
        {10, "Mac", 8, 9, false},            // 8 is the other realm now, and Mac took a state now
        {10, "Mac", 7, std::nullopt, true},  // without a clock: accepted, clock forgotten
        {10, "Mac", 7, 0.5, true},           // no clock held: anything above 0
        {10, "Mac", std::nullopt, 0.1, true},  // without a realm: accepted, realm cleared
        {10, "Mac#2", 3, 0.1, true},           // no realm held: any realm
    };
    std::map<std::string, std::size_t> expectedApplied;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        // advanceTo moves the fixture's clock, which the ten-second realm hold is measured
        // against.
        queue_.advanceTo(start + step.at);
        // Taken before the call, so a refused step can be shown to change none of them.
        const auto realmBefore = server_->seqrealm();
        const auto clockBefore = server_->seqclock(step.player);
        const auto timeBefore = server_->lastValidSequencing(step.player);
        server_->receiveState(sequenced(step.realm, step.clock), step.player, true);
        // Counts acceptances per output: Mac takes steps 0, 3, 8, 11, 12 and 13 (six), Mac#2 takes
        // steps 4, 9 and 14 (three), and Mac#3 takes none.
        expectedApplied[step.player] += step.accepted ? 1 : 0;
        // An accepted state stores its realm and clock exactly as sent, empty ones included, and
        // stamps the current time.
        if (step.accepted) {
            EXPECT_EQ(server_->seqrealm(), step.realm);
            EXPECT_EQ(server_->seqclock(step.player), step.clock);
            EXPECT_EQ(server_->lastValidSequencing(step.player), start + step.at);
        } else {
            EXPECT_EQ(server_->seqrealm(), realmBefore);
            EXPECT_EQ(server_->seqclock(step.player), clockBefore);
            EXPECT_EQ(server_->lastValidSequencing(step.player), timeBefore);
        }
    }
    EXPECT_EQ(mac->applied.size(), expectedApplied["Mac"]);
    EXPECT_EQ(second->applied.size(), expectedApplied["Mac#2"]);
    EXPECT_EQ(third->applied.size(), expectedApplied["Mac#3"]);

    // The announcement reports the output's clock and the realm.
    const auto info = server_->screenInfo("Mac#2");
    // Step 14 left realm 3 and Mac#2's clock at 0.1; an output that does not exist has no info.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->seqrealm, 3);
    EXPECT_EQ(info->seqclock, 0.1);
    EXPECT_FALSE(server_->screenInfo("Mac#9"));
}

TEST_F(PlaybackServerTest, ControllerLinksFollowStatesThatNameBothTheBaseAndThePlayer) {
    addOutput(0);
    addOutput(1);
    // A new link raises one locked-state notice; the same link again raises none, and a base
    // without a player name changes nothing.
    server_->receiveState(linked("Booth", "Left"), "Mac", true);
    EXPECT_EQ(lockedStateChanges_, 1);
    server_->receiveState(linked("Booth", "Left"), "Mac", true);  // unchanged: no notice
    state::GScreenState baseOnly;
    baseOnly.satbase = "Other";
    server_->receiveState(baseOnly, "Mac", true);
    EXPECT_EQ(lockedStateChanges_, 1);

    // Refused by sequencing or for an unknown output: no link.
    server_->receiveState(sequenced(7, 5), "Mac#2", true);
    // Mac#2 has just accepted realm 7 at clock 5, so this linked state with the same clock is
    // refused and links nothing.
    auto refused = linked("Booth", "Right");
    refused.seqrealm = 7;
    refused.seqclock = 5;
    server_->receiveState(refused, "Mac#2", true);
    server_->receiveState(linked("Booth", "Ghost"), "Ghost", true);
    EXPECT_EQ(lockedStateChanges_, 1);

    // A merged state links as an applied one does.
    server_->openCoalescedPlaybackState();
    // Inside a batch the link is taken as the state arrives, and its notice comes before the batch
    // is applied.
    server_->receiveState(linked("Desk", "Left"), "Mac", true);
    EXPECT_EQ(lockedStateChanges_, 2);
    server_->applyCoalescedStates();
    EXPECT_THAT(server_->quorlinLink(),
                ElementsAre(std::pair{std::string("Mac"), QuorlinLink{"Desk", "Left"}}));
}

TEST_F(PlaybackServerTest, WhenTheLastSubscriberGoesTheControllersAreForgotten) {
    const auto mac = addOutput(0);
    // With two subscribers the server reports subscribers and raises one notice.
    server_->subscriberCountDidChange(2);
    EXPECT_TRUE(server_->hasQuorlinSubscribers());
    EXPECT_EQ(lockedStateChanges_, 1);
    auto state = linked("Booth", "Left");
    state.seqrealm = 7;
    state.seqclock = 5;
    server_->receiveState(state, "Mac", true);
    const auto accepted = server_->lastValidSequencing("Mac");
    // Dropping to one subscriber keeps the realm; it is cleared only when the count reaches 0.
    server_->subscriberCountDidChange(1);
    EXPECT_EQ(lockedStateChanges_, 3);
    EXPECT_EQ(server_->seqrealm(), 7);

    // With no subscribers left the links, the realm and the clocks go, but the time of Mac's last
    // acceptance stays.
    server_->subscriberCountDidChange(0);
    EXPECT_FALSE(server_->hasQuorlinSubscribers());
    EXPECT_EQ(lockedStateChanges_, 4);
    EXPECT_THAT(server_->quorlinLink(), IsEmpty());
    EXPECT_FALSE(server_->seqrealm());
    EXPECT_FALSE(server_->seqclock("Mac"));
    EXPECT_EQ(server_->lastValidSequencing("Mac"), accepted);

    // Whatever realm comes next is taken, at once.
    server_->receiveState(sequenced(99, 1), "Mac", true);
    // Realm 99 was taken even though Mac accepted a state no time ago, because no realm is held
    // now; two states are applied, the linked one and this one.
    EXPECT_EQ(mac->applied.size(), 2u);
    EXPECT_EQ(server_->seqrealm(), 99);
}

TEST_F(PlaybackServerTest, EmptyCacheCommandResetsEveryOutputEmptiesTheStoreAndCleansTheCaches) {
    const auto mac = addOutput(0);
    const auto second = addOutput(1);
    enableRemoteControl();
    // With auto-resume on, saveBeforeQuit writes the stored state, so its directory exists on disk
    // before the reset.
    ASSERT_TRUE(defaults_.set(std::string(state::PlaybackPersistance::autoResumeKey), true));
    queue_.runPending();
    state::GScreenState stored;
    stored.slideNumber = 4;
    store_.setState(stored, "Mac");
    store_.saveBeforeQuit();
    ASSERT_TRUE(std::filesystem::exists(store_.directory()));
    // A link and a realm for the reset to clear.
    auto state = linked("Booth", "Left");
    state.seqrealm = 7;
    state.seqclock = 5;
    server_->receiveState(state, "Mac", true);
    const int noticesBefore = lockedStateChanges_;

    const auto reply =
        exchangeRaw(Loopback::ipv4, httpPort(), makeRequest("POST", "/api/emptycache"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(mac->emptyCompositions, 0) << "reset before the main queue turned";
    queue_.runPending();

    EXPECT_EQ(mac->emptyCompositions, 1);
    EXPECT_EQ(second->emptyCompositions, 1);
    EXPECT_EQ(cacheCleanings_, 1);
    EXPECT_FALSE(store_.state("Mac"));
    EXPECT_FALSE(std::filesystem::exists(store_.directory()));
    EXPECT_THAT(server_->quorlinLink(), IsEmpty());
    // One notice, for the links the reset cleared.
    EXPECT_EQ(lockedStateChanges_, noticesBefore + 1);
    EXPECT_FALSE(server_->seqrealm());
    EXPECT_FALSE(server_->seqclock("Mac"));
    server_->receiveState(sequenced(8, 1), "Mac", true);  // any realm is taken again
    EXPECT_EQ(server_->seqrealm(), 8);
}

TEST_F(PlaybackServerTest, ResetObeysOnlyRequestsNamingThisMachine) {
    const auto mac = addOutput(0);
    enableRemoteControl();
    const std::string port = ":" + std::to_string(httpPort());
    // A bare POST whose Host header is the only thing that differs between cases.
    const auto reset = [&](const std::string& host) {
        return exchangeRaw(Loopback::ipv4, httpPort(),
                           "POST /api/reset HTTP/1.1\r\nHost: " + host +
                               "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    };
    struct Case {
        std::string host;
        int status;
    };
    // A foreign host name is refused with 403. The machine's host name with .local and the port is
    // obeyed, as are the bare host name and the services' computer name with the port.
    for (const Case& c :
         {Case{"rebound.example" + port, 403}, Case{state::readHostName() + ".local" + port, 200},
          Case{state::readHostName(), 200}, Case{"Stage Left" + port, 200}}) {
        SCOPED_TRACE(c.host);
        const int before = mac->emptyCompositions;
        const auto reply = reset(c.host);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        queue_.runPending();
        // An obeyed reset empties Mac's composition once, on the next turn of the main queue.
        EXPECT_EQ(mac->emptyCompositions, before + (c.status == 200 ? 1 : 0));
    }
}

TEST_F(PlaybackServerTest, NewOutputsTakeTheLowestFreeTagWhenAsked) {
    struct Case {
        std::vector<int> registered;
        int asked;
        bool lowestFree;
        int made;
    };
    // Nothing registered gives 0, tags 0 and 2 leave 1, and tags 0 and 1 give 2 even though 0 was
    // asked for. Tag 1 alone leaves 0, and without lowestFree the asked tag 5 is used.
    for (const Case& c : {Case{{}, 5, true, 0}, Case{{0, 2}, 5, true, 1}, Case{{0, 1}, 0, true, 2},
                          Case{{1}, 5, true, 0}, Case{{0, 2}, 5, false, 5}}) {
        // Clears the previous case's outputs, so each case starts from its own registered tags.
        for (const auto& name : server_->playbackManagerNames()) {
            server_->removePlaybackManager(name);
        }
        for (const int tag : c.registered) {
            addOutput(tag);
        }
        const auto output = server_->makePlaybackManager(c.asked, c.lowestFree);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->tag(), c.made);
        // Made, not registered.
        EXPECT_EQ(server_->playbackManagerNames().size(), c.registered.size());
    }
    // One factory call per case; addOutput makes its outputs without the factory.
    EXPECT_EQ(outputsMade_, 5);
}

TEST_F(PlaybackServerTest, RemoteControlFollowsTheUserDefault) {
    EXPECT_FALSE(server_->quorlin());
    EXPECT_FALSE(server_->playerServer());
    // The server is the process's PlaybackServing even while remote control is off.
    EXPECT_EQ(output::PlaybackServing::current(), server_.get());

    enableRemoteControl();
    ASSERT_TRUE(server_->playerServer());
    const std::uint16_t nodePort = server_->quorlin()->boundPort();
    const std::uint16_t pagePort = httpPort();
    // The page answers on IPv6 loopback too and shows the computer name from the services.
    const auto page = exchangeRaw(Loopback::ipv6, pagePort, makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_THAT(page->body, HasSubstr("<h1>Stage Left</h1>"));
    // Without subscribers, ticks 1 to 9 each broadcast the announcement.
    queue_.advanceBy(9.0);
    EXPECT_EQ(receiveCount(9, announcements_), 9u);
    // The timer's counter agrees with the nine datagrams received.
    EXPECT_EQ(server_->announcementTimer().broadcastCounter(), 9u);

    // Another default changing leaves the running node alone.
    const auto* node = server_->quorlin().get();
    ASSERT_TRUE(defaults_.set("someOtherKey", true));
    queue_.runPending();
    // The same node object stays, and no datagram arrives on either port.
    EXPECT_EQ(server_->quorlin().get(), node);
    EXPECT_EQ(receiveCount(0, announcements_), 0u);
    EXPECT_EQ(receiveCount(0), 0u);

    // Off: both listeners and the node go; the timer ticks on and sends nothing.
    ASSERT_TRUE(defaults_.set(std::string(PlaybackServer::remoteControlEnabledKey), false));
    queue_.runPending();
    EXPECT_FALSE(server_->quorlin());
    EXPECT_FALSE(server_->playerServer());
    // Both connects fail, so the HTTP listeners are closed on IPv4 and IPv6.
    EXPECT_EQ(connectLoopback(Loopback::ipv4, pagePort), -1);
    EXPECT_EQ(connectLoopback(Loopback::ipv6, pagePort), -1);
    controller_.aimAt(nodePort);
    // A scan to the old node's port goes unanswered.
    controller_.send(wire::Message::scan(std::nullopt));
    queue_.advanceBy(3.0);
    EXPECT_EQ(receiveCount(0, announcements_), 0u);
    EXPECT_EQ(receiveCount(0), 0u);
    // Three more seconds take the counter from 9 to 12 with nothing sent.
    EXPECT_EQ(server_->announcementTimer().broadcastCounter(), 12u);

    // On again: a fresh node, introduced, answering.
    enableRemoteControl();
    const auto reply = exchange(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "ann");
}

TEST_F(PlaybackServerTest, SwitchingOffForgetsTheControllersOfTheNodeThatWent) {
    addOutput(0);
    enableRemoteControl();
    auto state = linked("Booth", "Left");
    state.seqrealm = 7;
    state.seqclock = 5;
    controller_.send(wire::Message::stateUpdate({{"Mac", state}}));
    // The controller's linked state leaves the server with subscribers and one link before
    // switching off.
    ASSERT_TRUE(pumpUntil([&] { return server_->hasQuorlinSubscribers(); }));
    ASSERT_EQ(server_->quorlinLink().size(), 1u);
    const int noticesBefore = lockedStateChanges_;

    ASSERT_TRUE(defaults_.set(std::string(PlaybackServer::remoteControlEnabledKey), false));
    queue_.runPending();
    // The node going away clears the subscribers, the links and the realm with a single notice.
    EXPECT_FALSE(server_->hasQuorlinSubscribers());
    EXPECT_THAT(server_->quorlinLink(), IsEmpty());
    EXPECT_FALSE(server_->seqrealm());
    EXPECT_EQ(lockedStateChanges_, noticesBefore + 1);
}

TEST_F(PlaybackServerTest, ASecondPlayerOnTheSamePortsFailsClearlyAndTheFirstKeepsWorking) {
    enableRemoteControl();
    GQuorlinConfig taken = serverConfig();
    taken.localPort = server_->quorlin()->boundPort();
    taken.httpPort = httpPort();

    // The second player has user defaults of its own.
    base::UserDefaults::Options options = defaultsOptions();
    // A folder of its own keeps the second server's remote-control switch apart from the first's.
    options.folder = folder_.path() / "second";
    base::UserDefaults secondDefaults(options);
    ASSERT_TRUE(secondDefaults.set(std::string(PlaybackServer::remoteControlEnabledKey), true));
    auto services = serverServices();
    services.userDefaults = &secondDefaults;
    PlaybackServer second([](int tag) { return std::make_shared<FakePlaybackOutput>(tag); }, taken,
                          services);
    // The newest server becomes the process's PlaybackServing even though its remote control
    // failed.
    EXPECT_EQ(output::PlaybackServing::current(), &second);
    EXPECT_FALSE(second.quorlin());
    EXPECT_FALSE(second.playerServer());
    // The failure text gives the TCP line for the HTTP port before the UDP line for the node's
    // port.
    ASSERT_TRUE(second.remoteControlFailure());
    // Both missing parts are named, each on a line of its own.
    EXPECT_EQ(*second.remoteControlFailure(),
              "Failed opening port " + std::to_string(taken.httpPort) +
                  " (TCP, IPv4). Another application may be using this port.\n"
                  "Failed opening port " +
                  std::to_string(taken.localPort) +
                  " (UDP, IPv4). Another application may be using this port.");

    // The first still answers, on both sides.
    const auto reply = exchange(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "ann");
    const auto page = exchangeRaw(Loopback::ipv4, taken.httpPort, makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // Only the node's port taken: the message names it.
    {
        GQuorlinConfig nodePortTaken = taken;
        // Port 0 lets the system pick a free HTTP port, so only the node's bind fails.
        nodePortTaken.httpPort = 0;
        PlaybackServer third([](int tag) { return std::make_shared<FakePlaybackOutput>(tag); },
                             nodePortTaken, services);
        EXPECT_FALSE(third.quorlin());
        EXPECT_TRUE(third.playerServer());
        EXPECT_EQ(third.remoteControlFailure(),
                  "Failed opening port " + std::to_string(taken.localPort) +
                      " (UDP, IPv4). Another application may be using this port.");
    }

    // Once the first lets its ports go, the next change of any default brings the second up.
    ASSERT_TRUE(defaults_.set(std::string(PlaybackServer::remoteControlEnabledKey), false));
    ASSERT_TRUE(secondDefaults.set("someOtherKey", 2));
    queue_.runPending();
    EXPECT_TRUE(second.quorlin());
    EXPECT_TRUE(second.playerServer());
    EXPECT_FALSE(second.remoteControlFailure());
}

TEST_F(PlaybackServerTest, OutputChangesRefreshTheSubscribersOnceAndPublishTheStatus) {
    const auto mac = addOutput(0);
    const auto second = addOutput(1);
    // Only Mac#2 has a display status at first, which the page shows as 59.94 Hz.
    second->display = output::OutputDisplayStatus{59.94, {1920, 1080}, "OpenGL"};
    enableRemoteControl();

    // Without subscribers, a change sends nothing but still reaches the status page.
    server_->playbackStateDidChange();
    queue_.runPending();
    EXPECT_EQ(receiveCount(0), 0u);
    EXPECT_EQ(receiveCount(0, announcements_), 0u);
    auto snapshot = server_->statusBoard().current();
    EXPECT_EQ(snapshot->computerName, "Stage Left");
    ASSERT_EQ(snapshot->outputs.size(), 2u);
    const auto page = exchangeRaw(Loopback::ipv4, httpPort(), makeRequest("GET", "/"));
    ASSERT_TRUE(page);
    // The served page is exactly statusPage rendered from the board's current snapshot.
    EXPECT_EQ(page->body, statusPage(*snapshot, identity_));
    EXPECT_THAT(page->body, HasSubstr("<h2>Stage Left#2</h2>"));
    EXPECT_THAT(page->body, HasSubstr("59.94 Hz"));

    // A sub makes the controller a subscriber and is answered.
    ASSERT_TRUE(exchange(wire::Message::sub(std::nullopt)));
    EXPECT_TRUE(server_->hasQuorlinSubscribers());
    mac->display = output::OutputDisplayStatus{50, {}, std::nullopt};
    // Two changes before the turn leave one pending refresh, so exactly one datagram goes out.
    server_->playbackStateDidChange();
    server_->playbackStateDidChange();
    EXPECT_TRUE(server_->announcementTimer().isClientRefreshPending());
    queue_.runPending();
    EXPECT_EQ(receiveCount(1), 1u);
    EXPECT_FALSE(server_->announcementTimer().isClientRefreshPending());
    snapshot = server_->statusBoard().current();
    ASSERT_EQ(snapshot->outputs.size(), 2u);
    // Mac's new rate of 50 shows up formatted as 50.00 Hz.
    EXPECT_THAT(statusPage(*snapshot, identity_), HasSubstr("50.00 Hz"));

    // Going away takes the output off the page.
    server_->removePlaybackManager("Mac#2");
    // Removing an output updates the board at once, without a turn of the main queue.
    EXPECT_EQ(server_->statusBoard().current()->outputs.size(), 1u);
}

TEST_F(PlaybackServerTest, TheServerIsTheProcessPlaybackServingOnlyWhileItLives) {
    EXPECT_EQ(output::PlaybackServing::current(), server_.get());
    // Destroying the server sets current() back to null.
    server_.reset();
    EXPECT_EQ(output::PlaybackServing::current(), nullptr);
}

}  // namespace
}  // namespace tolvane::remote::testing
