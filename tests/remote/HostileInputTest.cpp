#include <gmock/gmock.h>

#include <random>

#include "NodeFixture.h"
#include "wire/Compression.h"
#include "wire/Datagram.h"

// Datagrams no controller would send, and more of them than the node can take.

namespace tolvane::remote::testing {
namespace {

wire::Bytes bytesOf(std::string_view text) {
    return wire::Bytes(text.begin(), text.end());
}

wire::Bytes datagramOf(std::string_view name, wire::PayloadType format, std::string_view payload) {
    const auto bytes = bytesOf(payload);
    return wire::makeDatagram(name, format, bytes);
}

class HostileInputTest : public NodeFixture {
  protected:
    // The node still answers a proper scan.
    void expectNodeStillAnswers() {
        const auto reply = exchange(wire::Message::scan(std::nullopt));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->name, "ann");
    }
};

TEST_F(HostileInputTest, MalformedDatagramsAreDroppedAndTheNodeGoesOn) {
    std::vector<wire::Bytes> hostile = {
        {},
        bytesOf("Gquorlin"),
        bytesOf("Gquorlin!scan {}"),
        bytesOf("Gquorlin sub"),
        bytesOf("Gquorlin  {}"),
        bytesOf("gquorlin scan {}"),
        datagramOf("sub", wire::PayloadType::json, ""),
        datagramOf("state-update", wire::PayloadType::json, R"({"Mac":{"slideNumber":"one"}})"),
        datagramOf("state-update", wire::PayloadType::json, R"({"Mac":{"seqclock":1e999}})"),
        datagramOf("set-state", wire::PayloadType::json, R"({"not":"a list"})"),
        datagramOf("set-state", wire::PayloadType::json, std::string(100000, '[')),
        datagramOf("scan", wire::PayloadType::jsonLZMA, "not xz at all"),
        datagramOf("scan", wire::PayloadType::jsonLZFSE, "bvx2garbage"),
        datagramOf("scan", wire::PayloadType::plist, "00garbage"),
        datagramOf("ann", wire::PayloadType::jsonLZ4Raw, std::string(60000, '\xff')),
        wire::Bytes(65507, 'G'),
    };
    // A deflate stream that inflates to 16 MiB of zero bytes: decompressed on the listener
    // thread, refused by the JSON reader, gone.
    wire::Bytes zeros(16u << 20, 0);
    const auto bomb = wire::compress(std::move(zeros), wire::PayloadType::jsonZlib);
    ASSERT_EQ(bomb.format, wire::PayloadType::jsonZlib);
    ASSERT_LT(bomb.bytes.size(), 60000u);
    hostile.push_back(wire::makeDatagram("state-update", bomb.format, bomb.bytes));

    // Every proper message cut short, and each with random bytes changed.
    std::mt19937 random(18);
    const auto proper = datagramOf(
        "state-update", wire::PayloadType::json,
        R"({"Mac":{"trackID":"track","slideNumber":3,"layers":{"L":{"seek":1.5}},"run":["x"]}})");
    for (std::size_t cut = 0; cut < proper.size(); ++cut) {
        hostile.emplace_back(proper.begin(), proper.begin() + cut);
    }
    for (int i = 0; i < 200; ++i) {
        auto mutated = proper;
        for (int changes = 1 + i % 4; changes > 0; --changes) {
            mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
        }
        hostile.push_back(std::move(mutated));
    }

    // The hostile datagrams come from one port; after each, a proper state (for no output of
    // this player) and a proper scan from another port of the same address must both be
    // answered, which also shows the hostile one was read rather than lost in a full socket
    // buffer: a state waits for whatever its address sent before it, and a scan for the scans
    // and renewals it sent before it.
    TestController attacker;
    attacker.aimAt(node_->boundPort());
    for (const auto& datagram : hostile) {
        attacker.sendRaw(datagram);
        queue_.advanceBy(1.0);  // answers to the proper messages are never held back
        controller_.send(wire::Message::setState({}));
        controller_.send(wire::Message::scan(std::nullopt));
        for (const char* probe : {"the state", "the scan"}) {
            const auto reply = controller_.receive(pump(), std::chrono::seconds(20));
            ASSERT_TRUE(reply) << probe << ", after a datagram of " << datagram.size() << " bytes";
        }
    }
}

TEST_F(HostileInputTest, AFloodKeepsTheQueueBoundedAndTheRepliesPaced) {
    // One address floods with scans, or with subscriptions, while the main thread does not
    // turn, as when it is busy: it fills no more than its own part of its share of the queue.
    const auto& capacities = node_->config().receiveQueue;
    const struct {
        const char* name;
        wire::Message message;
        std::size_t held;
    } floods[] = {
        {"scans", wire::Message::scan(std::nullopt),
         capacities[static_cast<std::size_t>(QueueShare::scans)].perSender},
        {"subscriptions", wire::Message::sub(std::nullopt),
         capacities[static_cast<std::size_t>(QueueShare::others)].perSender},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.name);
        const auto droppedBefore = node_->droppedMessageCount();
        const auto linesBefore = static_cast<long>(log_.errors().size());
        const auto started = std::chrono::steady_clock::now();
        // The flood goes on until the node has filled its part and dropped messages: on a busy
        // machine the socket's buffer overflows while the listener waits for a processor, and
        // the system drops most of a burst before the node sees it.
        const auto deadline = started + std::chrono::seconds(60);
        while ((node_->queuedMessageCount() < flood.held ||
                node_->droppedMessageCount() == droppedBefore) &&
               std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < 2000; ++i) {
                controller_.send(flood.message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(waitForQueued(flood.held));
        // Let the listener read whatever is still in the socket buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        EXPECT_EQ(node_->queuedMessageCount(), flood.held);
        EXPECT_GT(node_->droppedMessageCount(), droppedBefore);
        const auto errors = log_.errors();
        const auto dropLines =
            std::count_if(errors.begin() + linesBefore, errors.end(), [](const auto& l) {
                return l.find("Receive queue full, dropped") != std::string::npos;
            });
        EXPECT_GE(dropLines, 1);
        EXPECT_LE(dropLines, 2 + static_cast<long>(seconds));

        // One turn takes the whole queue; the answers to the one flooding address stop at its
        // burst (the fake clock stands still).
        queue_.runPending();
        EXPECT_EQ(node_->queuedMessageCount(), 0u);
        const auto burst = static_cast<std::size_t>(node_->config().replyLimits.perAddressBurst);
        EXPECT_EQ(receiveCount(burst), std::min(burst, flood.held));

        // A second later the address gets answers again.
        queue_.advanceBy(1.0);
        expectNodeStillAnswers();
        queue_.advanceBy(1.0);
        controller_.receiveAll(pump(), std::chrono::milliseconds(60));
    }
}

}  // namespace
}  // namespace tolvane::remote::testing
