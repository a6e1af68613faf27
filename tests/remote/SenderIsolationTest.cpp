/*
 * Checks that one sending address cannot starve another of the node's answers, table places or log
 * lines. The cases are a stream of costly datagrams from one loopback address while another scans,
 * messages forged from the broadcast address, the per-address share of the subscriber table, and
 * error logs limited to one line a second per sender or destination. Tests drive the NodeFixture's
 * node_, controller_, pump(), log_ and fake queue_. Helpers read resident-memory figures from
 * /proc and filter log lines.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "ForgedDatagram.h"
#include "NodeFixture.h"
#include "RecordBomb.h"
#include "wire/Datagram.h"
#include "wire/DecodeLimits.h"
#include "wire/GQuorlin.h"
#include "wire/compression/BufferCodec.h"

// One sender, or one forged address, must not take the node away from the others: its
// datagrams cost it their own decoding time, its share of the subscriber table and one log
// line a second.

namespace tolvane::remote::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lets a test mark a payload with a format it does not actually have, so decoding fails inside the
// node rather than in the test.
wire::Bytes datagramOf(std::string_view name, wire::PayloadType format, std::string_view payload) {
    return wire::makeDatagram(name, format, wire::Bytes(payload.begin(), payload.end()));
}

// Kilobytes of this process's resident memory: now, and the most since the last reset.
std::size_t statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test. The appended colon keeps a field name from
        // matching a longer field that begins with it. stoul skips the leading spaces and stops at
        // the " kB" unit.
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    // An absent field, or an unreadable file, reads as zero kilobytes.
    return 0;
}

void resetPeakMemory() {
    // On Linux, writing 5 here resets VmHWM to the current resident size, so the next peak reading
    // covers only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, std::string_view part) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

class SenderIsolationTest : public NodeFixture {};

TEST_F(SenderIsolationTest, AnAddressSendingCostlyDatagramsDoesNotHoldUpAnotherAddress) {
    const wire::Bytes bomb = recordBomb();
    ASSERT_LT(bomb.size(), 2048u);
    TestController attacker("127.0.0.1");
    attacker.aimAt(node_->boundPort());
    TestController scanner("127.0.0.2");
    scanner.aimAt(node_->boundPort());
    ASSERT_TRUE(scanner.send(wire::Message::scan(std::nullopt)));
    // A first answered scan puts the node in its working state before the idle figure is taken.
    ASSERT_TRUE(scanner.receive(pump()));

    const std::size_t idleKilobytes = statusKilobytes("VmRSS");
    // Reset after reading the idle size, so the peak reflects only the period of the costly
    // datagrams.
    resetPeakMemory();
    std::atomic<bool> bombing{true};
    std::thread attack([&] {
        // Ten a second.
        while (bombing) {
            attacker.sendRaw(bomb);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // About ten costly datagrams are already queued before the first scan is sent.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> waits;
    bool answered = true;
    // Stops at the first unanswered scan, so the last entry in waits may be close to the 20-second
    // bound.
    for (int i = 0; i < 8 && answered; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        scanner.send(wire::Message::scan(std::nullopt));
        // A generous bound: an answer held behind the costly datagrams takes seconds.
        answered = scanner.receive(pump(), std::chrono::seconds(20)).has_value();
        waits.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    bombing = false;
    attack.join();
    const std::size_t peakKilobytes = statusKilobytes("VmHWM");
    std::printf("scan answers under attack took");
    for (const double wait : waits) {
        std::printf(" %.1f", wait);
    }
    // Shifting by 10 turns kilobytes into megabytes.
    std::printf(" ms; resident memory %zu MB idle, %zu MB at the peak\n", idleKilobytes >> 10,
                peakKilobytes >> 10);
    EXPECT_TRUE(answered);
    // The costly datagrams decode one at a time within the datagram bounds; the memory of each
    // of the two decoders may stay with its thread for a while.
    EXPECT_LT(peakKilobytes - idleKilobytes, 2 * wire::kDatagramDecodeLimits.peakBytes >> 10);
}

TEST_F(SenderIsolationTest, SendersAtABroadcastAddressAreNeitherAnsweredNorSubscribed) {
    // Loopback's broadcast address; the socket there gets whatever is sent to it.
    TestController forged("127.255.255.255");
    for (const auto& message : {wire::Message::scan(std::nullopt), wire::Message::sub(std::nullopt),
                                wire::Message::stateUpdate({})}) {
        sendForged(forged.address(), node_->boundPort(), encoded(message));
    }
    // The legitimate subscription gives the forged datagrams time to be handled before the checks
    // below.
    controller_.send(wire::Message::sub(std::nullopt));
    ASSERT_TRUE(controller_.receive(pump()));
    EXPECT_FALSE(forged.receive(pump(), std::chrono::milliseconds(500)));
    EXPECT_THAT(node_->subscribers(), ElementsAre(controller_.address()));
}

TEST_F(SenderIsolationTest, OneAddressTakesOnlyItsShareOfTheSubscriberTable) {
    const std::size_t share = node_->config().subscribersPerAddress;
    // The first address can fill at most share places, which leaves at least one free for the
    // second address.
    ASSERT_LT(share, node_->config().subscriberCapacity);
    std::vector<std::unique_ptr<TestController>> ports;
    // Each controller has its own port on the same address, so each is a distinct subscriber
    // competing for that address's share.
    for (std::size_t i = 0; i < node_->config().subscriberCapacity; ++i) {
        ports.push_back(std::make_unique<TestController>("127.0.0.1"));
    }
    TestController other("127.0.0.2");
    for (auto& port : ports) {
        port->aimAt(node_->boundPort());
        port->send(wire::Message::sub(std::nullopt));
    }
    other.aimAt(node_->boundPort());
    other.send(wire::Message::sub(std::nullopt));
    // Every subscription is answered, taken or not.
    for (auto& port : ports) {
        ASSERT_TRUE(port->receive(pump(), std::chrono::seconds(20)));
    }
    ASSERT_TRUE(other.receive(pump(), std::chrono::seconds(20)));

    EXPECT_EQ(node_->subscriberCount(), share + 1);
    const auto subscribers = node_->subscribers();
    EXPECT_NE(std::find(subscribers.begin(), subscribers.end(), other.address()),
              subscribers.end());
    EXPECT_THAT(linesWith(log_.errors(), "Too many subscribers from one address"),
                ElementsAre(HasSubstr("turned away 1 subscriber, the last 127.0.0.1:")));
}

TEST_F(SenderIsolationTest, RefusedPayloadsAreLoggedOnceASecondForEachSender) {
    // The bytes are not an xz stream, so the scan decodes to decompressionFailure.
    const auto bad = datagramOf("scan", wire::PayloadType::jsonLZMA, "not xz");
    TestController second("127.0.0.2");
    second.aimAt(node_->boundPort());
    for (int i = 0; i < 20; ++i) {
        controller_.sendRaw(bad);
    }
    for (int i = 0; i < 5; ++i) {
        second.sendRaw(bad);
    }
    // One sender's datagrams are read in order: the answer to its scan comes after them.
    const auto scanAfterwards = [&](TestController& sender) {
        sender.send(wire::Message::scan(std::nullopt));
        return sender.receive(pump(), std::chrono::seconds(20)).has_value();
    };
    ASSERT_TRUE(scanAfterwards(controller_));
    ASSERT_TRUE(scanAfterwards(second));
    const std::string line =
        "*** ERROR .gquorlinReceive: Error processing scan: decompressionFailure";
    // Exactly one line appears for each sender's first refusal. The other 19 and 4 refusals are
    // only counted.
    EXPECT_THAT(linesWith(log_.errors(), "Error processing"), ElementsAre(line, line));

    // Advancing the fake clock by one second allows the next line. The 20 reported are the 19 held
    // back plus the one just sent.
    queue_.advanceBy(1.0);
    controller_.sendRaw(bad);
    ASSERT_TRUE(scanAfterwards(controller_));
    EXPECT_EQ(linesWith(log_.errors(), "Error processing").back(),
              line + " (20 payloads from 127.0.0.1 refused since the last line)");
}

TEST_F(SenderIsolationTest, FailedSendsAreLoggedOnceASecondForEachDestination) {
    // The private network routes nothing but loopback.
    const Recipient first = makeRecipient("10.0.0.1", 48184);
    const Recipient second = makeRecipient("10.0.0.2", 48184);
    for (int i = 0; i < 20; ++i) {
        node_->sendData(wire::Bytes{1, 2, 3}, first);
    }
    for (int i = 0; i < 5; ++i) {
        node_->sendData(wire::Bytes{1, 2, 3}, second);
    }
    const std::string line = "*** ERROR .gquorlinSend: Unable to send data, Network is unreachable";
    EXPECT_THAT(linesWith(log_.errors(), "Unable to send data"), ElementsAre(line, line));

    queue_.advanceBy(1.0);
    node_->sendData(wire::Bytes{1, 2, 3}, first);
    EXPECT_EQ(linesWith(log_.errors(), "Unable to send data").back(),
              line + " (20 sends to 10.0.0.1 failed since the last line)");
}

}  // namespace
}  // namespace tolvane::remote::testing
