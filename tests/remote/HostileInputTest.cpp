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

    // The hostile datagrams come from one port; after each, a proper scan from another port of
    // the same address must be answered, which also shows the hostile one was read (one
    // address's datagrams are decoded in the order they came) rather than lost in a full socket
    // buffer.
    TestController attacker;
    attacker.aimAt(node_->boundPort());
    for (const auto& datagram : hostile) {
        attacker.sendRaw(datagram);
        queue_.advanceBy(1.0);  // answers to the proper scans are never held back
        controller_.send(wire::Message::scan(std::nullopt));
        const auto reply = controller_.receive(pump(), std::chrono::seconds(20));
        ASSERT_TRUE(reply) << "after a datagram of " << datagram.size() << " bytes";
    }
}

TEST_F(HostileInputTest, AFloodKeepsTheQueueBoundedAndTheRepliesPaced) {
    const std::size_t capacity = node_->config().receiveQueueCapacity;
    const auto started = std::chrono::steady_clock::now();
    // The main thread does not turn while the flood comes in, as when it is busy. The flood
    // goes on until the node has filled its queue and dropped messages: on a busy machine the
    // socket's buffer overflows while the listener waits for a processor, and the system drops
    // most of a burst before the node sees it.
    const auto deadline = started + std::chrono::seconds(60);
    while ((node_->queuedMessageCount() < capacity || node_->droppedMessageCount() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 2000; ++i) {
            controller_.send(wire::Message::scan(std::nullopt));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waitForQueued(capacity));
    // Let the listener read whatever is still in the socket buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(node_->queuedMessageCount(), capacity);
    EXPECT_GT(node_->droppedMessageCount(), 0u);
    const auto errors = log_.errors();
    const auto dropLines = std::count_if(errors.begin(), errors.end(), [](const std::string& l) {
        return l.find("Receive queue full, dropped") != std::string::npos;
    });
    EXPECT_GE(dropLines, 1);
    EXPECT_LE(dropLines, 1 + static_cast<long>(seconds));

    // One turn takes the whole queue; the answers to the one flooding address stop at its
    // burst (the fake clock stands still).
    queue_.runPending();
    EXPECT_EQ(node_->queuedMessageCount(), 0u);
    const auto burst = static_cast<std::size_t>(node_->config().replyLimits.perAddressBurst);
    EXPECT_EQ(receiveCount(burst), burst);

    // A second later the address gets answers again.
    queue_.advanceBy(1.0);
    expectNodeStillAnswers();
}

}  // namespace
}  // namespace tolvane::remote::testing
