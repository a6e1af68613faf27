#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ForgedDatagram.h"
#include "NodeFixture.h"
#include "PortSink.h"
#include "RecordBomb.h"
#include "remote/AnnouncementTimer.h"
#include "remote/SubscriberTable.h"

// Answers to scans draw on allowances of their own: while forged sources flood the node with
// states or subscriptions, every newcomer's scan is answered in the turn that handles it; while
// forged sources each scan once, a newcomer that asks again is answered; and whatever the
// forged sources send, what they draw together stays within the allowances. Each second of a
// flood is handled before the newcomers' scans of that second, at one time of the fixture's
// clock, so the flood has spent what it can before a newcomer asks.

namespace tolvane::remote::testing {
namespace {

using namespace std::chrono_literals;

// Forged sources that each send `datagram` once a second: the same sources every second, or
// with `oneShot` fresh ones every second.
struct Flood {
    const char* name;
    wire::Bytes datagram;
    int sources;
    bool oneShot = false;
};

// A state for another player, packed with LZMA: it waits in the costly lane for its decode,
// and the player owes its sender a reply without applying anything. (It decodes to 16 KiB, not
// to the most a datagram may: the decode's cost is not what these tests are about.)
wire::Bytes costlyStateForAnotherPlayer() {
    return lzmaSetState(R"([{"ids":{"another-player":["Mac"]},"state":{"trackID":")" +
                        std::string(16 << 10, 'q') + R"("}}])");
}

wire::Message stateForThisPlayer() {
    state::GMultiScreenState element;
    element.ids[kMachineGUID] = {"Mac"};
    return wire::Message::setState({element});
}

class ScanAnswersBesideFloodsTest : public NodeFixture {
  protected:
    static constexpr std::uint16_t kFloodPort = 40404;

    void SetUp() override {
        NodeFixture::SetUp();
        ASSERT_TRUE(node_);
        // Two outputs, reported as a player's are: announcements of about a kilobyte.
        for (const char* name : {"Mac", "Mac#2"}) {
            state::GScreenInfo report;
            report.name = name;
            report.trackID = std::string(300, 't');
            report.slideNumber = 12;
            delegate_.screens[name] = report;
        }
        ASSERT_TRUE(sink_.bound());
        // The periodic announcements to the subscribers draw on the untrusted allowance too.
        timer_.setNode(node_.get());
        ASSERT_NO_FATAL_FAILURE(expectIntroduction());
    }

    void TearDown() override {
        timer_.setNode(nullptr);
        NodeFixture::TearDown();
    }

    static Recipient sourceOf(std::size_t flood, int index) {
        return Recipient::make({127, std::uint8_t(10 + flood), std::uint8_t(index / 250),
                                std::uint8_t(index % 250 + 1)},
                               kFloodPort);
    }

    // The floods' datagrams of second `second`, each handled as the main thread takes them;
    // the fixture's clock stands still meanwhile.
    void floodOneSecond(const std::vector<Flood>& floods, int second) {
        std::size_t waiting = 0;
        const auto handleWaiting = [&] {
            ASSERT_TRUE(waitForQueued(waiting, 60s));
            queue_.runPending();
            waiting = 0;
        };
        for (std::size_t f = 0; f < floods.size(); ++f) {
            for (int i = 0; i < floods[f].sources; ++i) {
                const int index = floods[f].oneShot ? second * floods[f].sources + i : i;
                ASSERT_NO_FATAL_FAILURE(
                    sendForged(sourceOf(f, index), node_->boundPort(), floods[f].datagram));
                floodBytes_ += floods[f].datagram.size();
                // In steps the socket's receive buffer and the node's queue hold.
                if (++waiting == 100) {
                    ASSERT_NO_FATAL_FAILURE(handleWaiting());
                }
            }
        }
        ASSERT_NO_FATAL_FAILURE(handleWaiting());
    }

    // Sends a scan from `asker` and lets the main thread handle it; whether it was answered.
    bool scanIsAnswered(TestController& asker) {
        asker.aimAt(node_->boundPort());
        asker.send(wire::Message::scan(std::nullopt));
        EXPECT_TRUE(waitForQueued(1, 60s));
        queue_.runPending();
        // The node sends in order: once what it sends next has come, an answer would have too.
        node_->announce(marker_.address());
        EXPECT_TRUE(marker_.receive(pump()));
        const auto answer = asker.receive(nullptr, 0ms);
        return answer && answer->name == "ann";
    }

    // The second ends: the periodic announcements go out, and the floods' answers are counted.
    void endSecond() {
        queue_.advanceBy(AnnouncementTimer::kPeriod);
        sink_.drain();
    }

    AnnouncementTimer timer_{queue_};
    TestController marker_{"127.0.3.1"};
    // Where the answers to the forged sources go.
    PortSink sink_{kFloodPort};
    std::size_t floodBytes_ = 0;
};

// A flood of other messages than scans, and what its replies spend: the untrusted and the
// strangers' allowances; or, from sources the player serves once it applied their states, the
// total and more addresses than the reply limits track.
struct OtherMessages {
    const char* name;
    wire::Bytes (*datagram)();
    int sources;
};

class NewcomersBesideFloodTest : public ScanAnswersBesideFloodsTest,
                                 public ::testing::WithParamInterface<OtherMessages> {};

TEST_P(NewcomersBesideFloodTest, EveryNewcomerIsAnsweredInTheTurnThatHandlesItsScan) {
    const Flood flood{GetParam().name, GetParam().datagram(), GetParam().sources};
    // A controller that found the player before the flood and scans again once it has been
    // away longer than the player remembers it: a stranger again.
    TestController returning("127.0.4.1");
    ASSERT_TRUE(scanIsAnswered(returning));
    endSecond();
    constexpr int kSeconds = SubscriberTable::kSubscriptionSeconds + 2;
    for (int second = 0; second < kSeconds; ++second) {
        ASSERT_NO_FATAL_FAILURE(floodOneSecond({flood}, second));
        // One newcomer a second, each scanning once.
        TestController newcomer("127.0.5." + std::to_string(second + 1));
        EXPECT_TRUE(scanIsAnswered(newcomer)) << "the newcomer of second " << second;
        if (second == kSeconds - 1) {
            EXPECT_TRUE(scanIsAnswered(returning)) << "the returning controller";
        }
        endSecond();
    }
    std::printf("%s from %d sources for %d s: %zu datagrams to them\n", flood.name, flood.sources,
                kSeconds, sink_.datagrams);
    // A flood indeed: its sources were refused answers the newcomers got.
    EXPECT_LT(sink_.datagrams, std::size_t(flood.sources) * kSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, NewcomersBesideFloodTest,
    ::testing::Values(OtherMessages{"CompressedStatesForAnotherPlayer", costlyStateForAnotherPlayer,
                                    200},
                      OtherMessages{"Subscriptions",
                                    [] { return encoded(wire::Message::sub(std::nullopt)); }, 200},
                      OtherMessages{"StatesThisPlayerApplies",
                                    [] { return encoded(stateForThisPlayer()); }, 700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanAnswersBesideFloodsTest, ANewcomerAskingAgainIsAnsweredWhileForgedSourcesScanOnce) {
    const Flood forgedScans{"scans", encoded(wire::Message::scan(std::nullopt)), 300, true};
    TestController newcomer("127.0.5.1");
    std::optional<int> answeredAt;
    for (int ask = 1; ask <= 5 && !answeredAt; ++ask) {
        ASSERT_NO_FATAL_FAILURE(floodOneSecond({forgedScans}, ask));
        if (scanIsAnswered(newcomer)) {
            answeredAt = ask;
        }
        endSecond();
    }
    ASSERT_TRUE(answeredAt) << "not answered in 5 asks";
    EXPECT_LE(*answeredAt, 3);
    // The flood had spent the newcomers' allowance before the first ask.
    EXPECT_LT(sink_.datagrams, std::size_t(forgedScans.sources) * *answeredAt);
}

TEST_F(ScanAnswersBesideFloodsTest, AllForgedSourcesTogetherDrawNoMoreThanTheAllowances) {
    const std::vector<Flood> floods = {
        {"scans, each source once", encoded(wire::Message::scan(std::nullopt)), 300, true},
        {"scans, each source every second", encoded(wire::Message::scan(std::nullopt)), 150},
        {"subscriptions", encoded(wire::Message::sub(std::nullopt)), 200},
        {"compressed states for another player, each source once", costlyStateForAnotherPlayer(),
         100, true},
    };
    constexpr int kSeconds = 6;
    for (int second = 0; second < kSeconds; ++second) {
        ASSERT_NO_FATAL_FAILURE(floodOneSecond(floods, second));
        endSecond();
    }
    // Every byte to an untrusted address is drawn from one of these; each was full when the
    // flood began, and refilled for the seconds it lasted.
    const auto& limits = node_->config().replyLimits;
    const auto most = [&](double burst, double rate) { return burst + rate * kSeconds; };
    const double allowed = most(limits.untrustedBytesBurst, limits.untrustedBytesRate) +
                           most(limits.newcomerScanBytesBurst, limits.newcomerScanBytesRate) +
                           most(limits.askedAgainBytesBurst, limits.askedAgainBytesRate);
    const double refilled =
        (limits.untrustedBytesRate + limits.newcomerScanBytesRate + limits.askedAgainBytesRate) *
        kSeconds;
    std::printf(
        "%zu bytes in, %zu bytes in %zu datagrams out to the forged sources (at most %.0f)\n",
        floodBytes_, sink_.bytes, sink_.datagrams, allowed);
    EXPECT_LE(double(sink_.bytes), allowed);
    // The flood asked for far more, and got what the allowances refilled at least.
    EXPECT_GE(double(sink_.bytes), refilled);
}

}  // namespace
}  // namespace tolvane::remote::testing
