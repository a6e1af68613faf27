#include <gmock/gmock.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "HttpServerFixture.h"
#include "PlaybackServerFixture.h"
#include "base/ResidentMemory.h"
#include "base/SanitizerBuild.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

// The player under load: a datagram flood while the main thread keeps turning, and a crowd of
// idle HTTP connections. The figures are printed and recorded as test properties, never
// compared with a wall-clock limit.

namespace tolvane::remote::testing {
namespace {

using Steady = std::chrono::steady_clock;

using base::testing::kSanitizerBuild;
using base::testing::residentBytes;

wire::Bytes stateUpdateDatagram(std::int64_t slideNumber) {
    state::GScreenState s;
    s.slideNumber = slideNumber;
    const auto message = wire::Message::stateUpdate({{"Mac", s}});
    auto encoded =
        wire::GQuorlin::encodePayload(wire::payloadValue(message), wire::PayloadType::json);
    EXPECT_TRUE(encoded);
    return wire::makeDatagram(wire::wireName(message.kind()), encoded->format, encoded->bytes);
}

class FloodTest : public PlaybackServerFixture {};

TEST_F(FloodTest, FiveSecondsAtFiftyThousandDatagramsASecondFromOneAddress) {
    constexpr double kSeconds = 5.0;
    constexpr double kRate = 50000.0;
    const auto mac = addOutput(0);
    mac->keepEveryApplied = false;
    enableRemoteControl();
    const std::uint16_t nodePort = server_->quorlin()->boundPort();
    // What the one address may have waiting for the main thread: its part of everybody else's
    // share until its first states are taken; from then on it is a controller the player
    // serves, whose share it may fill.
    const auto& shares = server_->quorlin()->config().receiveQueue;
    const std::size_t notYetServed = shares[static_cast<std::size_t>(QueueShare::others)].perSender;
    const std::size_t bound = shares[static_cast<std::size_t>(QueueShare::served)].whole;

    std::vector<wire::Bytes> datagrams;
    for (int i = 1; i <= 1000; ++i) {
        datagrams.push_back(stateUpdateDatagram(i));
    }
    TestController attacker;
    attacker.aimAt(nodePort);

    // Settles the memory any flood takes anyway: the receive queue filled to its part once
    // (the main thread not turning meanwhile), thread arenas, the reply tables.
    for (std::size_t i = 0; i < 2 * bound; ++i) {
        attacker.sendRaw(datagrams[i % datagrams.size()]);
    }
    const auto settleStart = Steady::now();
    while (server_->quorlin()->queuedMessageCount() < notYetServed &&
           Steady::now() - settleStart < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double fakeStart = clock_.now();
    while (Steady::now() - settleStart < std::chrono::milliseconds(500)) {
        queue_.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t residentBefore = residentBytes();
    const std::size_t appliedBefore = mac->applyCount;
    const auto droppedBefore = server_->quorlin()->droppedMessageCount();

    std::atomic<bool> flooding = true;
    std::atomic<std::uint64_t> sent = 0;
    std::thread sender([&] {
        const auto start = Steady::now();
        std::size_t next = 0;
        for (;;) {
            const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
            if (elapsed >= kSeconds) {
                break;
            }
            const auto due = static_cast<std::uint64_t>(elapsed * kRate);
            while (sent < due) {
                attacker.sendRaw(datagrams[next]);
                next = (next + 1) % datagrams.size();
                ++sent;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        flooding = false;
    });
    // Measures how long work posted to the main queue waits for its turn.
    std::atomic<double> largestDelay = 0;
    std::thread prober([&] {
        while (flooding) {
            const auto posted = Steady::now();
            queue_.post([posted, &largestDelay] {
                const double delay = std::chrono::duration<double>(Steady::now() - posted).count();
                if (delay > largestDelay) {
                    largestDelay = delay;
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // The main thread: turns as an event loop would, its clock following real time so that
    // the announcements and the reply pacing run as they would.
    const auto loopStart = Steady::now();
    std::size_t turns = 0;
    std::size_t itemsRun = 0;
    std::size_t largestQueue = 0;
    while (flooding) {
        const double elapsed = std::chrono::duration<double>(Steady::now() - loopStart).count();
        itemsRun += queue_.advanceTo(fakeStart + elapsed);
        largestQueue = std::max(largestQueue, server_->quorlin()->queuedMessageCount());
        ++turns;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    prober.join();
    // What is still in flight arrives and is handled: the drain ends once nothing more was
    // applied for 300 ms.
    auto lastChange = Steady::now();
    const auto drainStart = lastChange;
    for (std::size_t seen = mac->applyCount;
         Steady::now() - lastChange < std::chrono::milliseconds(300) &&
         Steady::now() - drainStart < std::chrono::seconds(10);) {
        itemsRun += queue_.runPending();
        largestQueue = std::max(largestQueue, server_->quorlin()->queuedMessageCount());
        if (mac->applyCount != seen) {
            seen = mac->applyCount;
            lastChange = Steady::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    itemsRun += queue_.runPending();
    const std::size_t residentAfter = residentBytes();
    const auto applications = mac->applyCount - appliedBefore;
    const auto dropped = server_->quorlin()->droppedMessageCount() - droppedBefore;

    std::printf(
        "flood: %llu datagrams in %.1f s, %zu main-queue turns, largest main-queue delay %.2f ms, "
        "largest receive queue %zu of %zu, %llu dropped, %zu applications of the merged state, "
        "resident %.1f MiB before and %.1f MiB after\n",
        static_cast<unsigned long long>(sent.load()), kSeconds, turns, largestDelay * 1000.0,
        largestQueue, bound, static_cast<unsigned long long>(dropped), applications,
        static_cast<double>(residentBefore) / (1 << 20),
        static_cast<double>(residentAfter) / (1 << 20));
    RecordProperty("largestMainQueueDelayMicroseconds", static_cast<int>(largestDelay * 1e6));
    RecordProperty("datagramsSent", static_cast<int>(sent.load()));
    RecordProperty("datagramsDropped", static_cast<int>(dropped));

    // The queue never held more than its bound, the main thread took batches, not datagrams,
    // and every batch (one main-queue item) reached the output as one application.
    EXPECT_LE(largestQueue, bound);
    EXPECT_GT(applications, 0u);
    EXPECT_LE(applications, itemsRun);
    EXPECT_LT(applications, sent.load());
    EXPECT_LE(dropped, sent.load());

    // The node still answers another controller (from the same address: its reply budget
    // refills within a second). (Which state came last is not known: the kernel may drop
    // datagrams from a full socket buffer before the node sees them.)
    queue_.advanceBy(1.0);
    const auto reply = exchange(wire::Message::scan(std::nullopt));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "ann");

    if (kSanitizerBuild) {
        GTEST_SKIP() << "resident memory is checked in an optimised build";
    }
    EXPECT_LE(static_cast<double>(residentAfter), 1.10 * static_cast<double>(residentBefore));
}

class IdleConnectionsTest : public HttpServerFixture {};

TEST_F(IdleConnectionsTest, AThousandIdleConnectionsLeaveNoBlockedWorkerPoolBehind) {
    constexpr int kConnections = 1000;
    // Each connection is one descriptor here, and one in the server while it is served.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = 2 * kConnections + 256;
    if (files.rlim_cur < needed) {
        ASSERT_GE(files.rlim_max, needed) << "the descriptor limit is too low for this test";
        files.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }

    std::vector<int> idle;
    for (int i = 0; i < kConnections; ++i) {
        const int fd = connectLoopback(i % 2 ? Loopback::ipv6 : Loopback::ipv4, port());
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    // Held silent past the keep-alive and read time-outs: the served ones are cut off.
    std::this_thread::sleep_for(testLimits().idleTimeout + std::chrono::milliseconds(200));
    for (const int fd : idle) {
        ::close(fd);
    }
    const auto closed = Steady::now();
    for (const auto loopback : {Loopback::ipv4, Loopback::ipv6}) {
        const auto reply = send(makeRequest("GET", "/"), loopback);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    const double recovery = std::chrono::duration<double>(Steady::now() - closed).count();
    std::printf("1,000 idle connections: both listeners answered %.0f ms after they closed\n",
                recovery * 1000.0);
    RecordProperty("recoveryMilliseconds", static_cast<int>(recovery * 1000.0));

    // And keep answering, request after request.
    for (int i = 0; i < 20; ++i) {
        const auto reply = send(makeRequest("GET", "/"), i % 2 ? Loopback::ipv6 : Loopback::ipv4);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

class CrowdedAddressTest : public HttpServerFixture {};

TEST_F(CrowdedAddressTest, IdleAndSlowConnectionsFromOneAddressLeaveTheServerToOthers) {
    constexpr int kIdle = 2000;
    constexpr int kSlow = 500;
    constexpr int kRounds = 20;
    // The player's own connection limits and time-outs: the slow connections are not cut
    // off while the test runs.
    PlayerServer::Options options = serverOptions();
    const HttpLimits player;
    options.limits.connectionsPerAddress = player.connectionsPerAddress;
    options.limits.connections = player.connections;
    options.limits.idleTimeout = player.idleTimeout;
    options.limits.requestTimeout = player.requestTimeout;
    PlayerServer server(options, resetting_, board_);
    ASSERT_FALSE(server.start());
    const std::uint16_t port = server.ipv4Port();

    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = kIdle + kSlow + 2 * player.connections + 256;
    if (files.rlim_cur < needed) {
        ASSERT_GE(files.rlim_max, needed) << "the descriptor limit is too low for this test";
        files.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    // One request first, so that whatever a first request sets up is in the baseline.
    ASSERT_TRUE(exchangeRaw(Loopback::ipv4Neighbour, port, makeRequest("GET", "/")));
    const std::size_t threadsBefore = threadCount();
    const std::size_t residentBefore = residentBytes();

    auto attack = std::make_unique<ConnectionCrowd>();
    ASSERT_TRUE(attack->open(Loopback::ipv4, port, kIdle, kSlow));
    // The address keeps no more connections than its share.
    const std::size_t refusedAtLeast = attack->size() - player.connectionsPerAddress;
    const auto waitStart = Steady::now();
    while (attack->closedByServer() < refusedAtLeast &&
           Steady::now() - waitStart < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(attack->closedByServer(), refusedAtLeast);

    std::vector<double> latencies;
    std::size_t threadsDuring = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Every slow connection sends one more byte of its header, as a slow client does to
        // stay within the idle time-out.
        attack->trickle();
        const auto asked = Steady::now();
        const auto reply = exchangeRaw(Loopback::ipv4Neighbour, port, makeRequest("GET", "/"));
        latencies.push_back(std::chrono::duration<double>(Steady::now() - asked).count());
        ASSERT_TRUE(reply) << "round " << round << ": no answer while the attack held";
        EXPECT_EQ(reply->status, 200);
        threadsDuring = std::max(threadsDuring, threadCount());
    }
    const std::size_t residentDuring = residentBytes();
    attack.reset();

    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "%d idle and %d slow connections from one address: status page from another address in "
        "%.2f ms (median) and %.2f ms (slowest of %d); threads %zu before, %zu during; resident "
        "%.1f MiB before, %.1f MiB during\n",
        kIdle, kSlow, latencies[latencies.size() / 2] * 1000.0, latencies.back() * 1000.0, kRounds,
        threadsBefore, threadsDuring, static_cast<double>(residentBefore) / (1 << 20),
        static_cast<double>(residentDuring) / (1 << 20));
    RecordProperty("medianMicroseconds", static_cast<int>(latencies[latencies.size() / 2] * 1e6));
    RecordProperty("slowestMicroseconds", static_cast<int>(latencies.back() * 1e6));
    EXPECT_EQ(threadsDuring, threadsBefore);
    if (kSanitizerBuild) {
        GTEST_SKIP() << "resident memory is checked in an optimised build";
    }
    EXPECT_LE(residentDuring, residentBefore + (16u << 20));
}

}  // namespace
}  // namespace tolvane::remote::testing
