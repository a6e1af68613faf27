#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CpuQuota.h"
#include "DatagramWitnesses.h"
#include "ForgedFlood.h"
#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "remote/ForgedDatagram.h"
#include "remote/PortSink.h"
#include "remote/RecordBomb.h"

// What the whole player costs while one address sends it compressed datagrams that are cheap to
// send and costly to read: how fast a scan from another address is answered, and the player's
// peak memory against its idle memory. What a controller gets while 200 addresses send costly
// states, or 200 forged addresses keep renewing their subscription. Figures for the record
// (`make bench-flood`): the machine that runs the tests is shared, so they are not judged here.

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

class DatagramFloodBench : public PlayerFixture {
  protected:
    void SetUp() override {
        if (std::getenv("TOLVANE_FLOOD_BENCH") == nullptr) {
            GTEST_SKIP() << "a figure for the record: make bench-flood";
        }
        PlayerFixture::SetUp();
    }
};

TEST_F(DatagramFloodBench, ScansFromAnotherAddressWhileOneSendsTenBombsASecond) {
    constexpr auto kFlood = 20s;
    ASSERT_EQ(startPlayer(), "");
    ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
    std::this_thread::sleep_for(2s);
    const auto idle = residentKiB(player_.pid());
    ASSERT_TRUE(idle);

    remote::testing::TestController attacker("127.0.0.2");
    attacker.aimAt(kControlPort);
    const wire::Bytes bomb = remote::testing::recordBomb();
    std::vector<double> latencies;
    long peak = *idle;
    const auto start = std::chrono::steady_clock::now();
    auto nextBomb = start;
    while (std::chrono::steady_clock::now() - start < kFlood) {
        while (std::chrono::steady_clock::now() >= nextBomb) {
            attacker.sendRaw(bomb);
            nextBomb += 100ms;
        }
        discardReceived();
        const auto asked = std::chrono::steady_clock::now();
        controller_.send(wire::Message::scan(std::nullopt));
        bool answered = false;
        while (const auto received = controller_.receive(nullptr, 2s)) {
            if (received->message && received->message->kind() == wire::MessageKind::ann) {
                answered = true;
                break;
            }
        }
        latencies.push_back(
            answered
                ? std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()
                : 2.0);
        peak = std::max(peak, residentKiB(player_.pid()).value_or(0));
        std::this_thread::sleep_for(50ms);
    }
    const auto highWater = peakResidentKiB(player_.pid());
    ASSERT_TRUE(highWater) << "the player ended";
    peak = std::max(peak, *highWater);
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "flood of %zu-byte compressed datagrams, 10 a second from 127.0.0.2 for %lld s: %zu scans "
        "from 127.0.0.1 answered in %.2f ms (median), %.2f ms (slowest); resident %.1f MiB idle, "
        "%.1f MiB at the peak (%.2fx)\n",
        bomb.size(), static_cast<long long>(kFlood.count()), latencies.size(),
        latencies[latencies.size() / 2] * 1000, latencies.back() * 1000,
        static_cast<double>(*idle) / 1024, static_cast<double>(peak) / 1024,
        static_cast<double>(peak) / static_cast<double>(*idle));
}

// Datagrams the system dropped for a full socket buffer, in this network namespace so far.
long udpReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header, values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Udp:", 0) != 0) {
            continue;
        }
        std::istringstream names(header), numbers(values);
        std::string name, number;
        while (names >> name && numbers >> number) {
            if (name == "RcvbufErrors") {
                return std::stol(number);
            }
        }
    }
    return -1;
}

class ControllerUnderFloodBench : public DatagramFloodBench {
  protected:
    // A state for both outputs of the announced player that sets their mute.
    wire::Message muting(const state::GNodeInfo& info, bool mute) {
        state::GMultiScreenState element;
        for (const auto& [output, screen] : info.screens) {
            element.ids[info.guid].insert(output);
        }
        element.state.mute = mute;
        // Names for another node, which this one ignores: enough for the state to go out
        // packed, as a show's does.
        for (int i = 0; i < 100; ++i) {
            element.ids["another-node"].insert("output " + std::to_string(i) +
                                               std::string(40, '.'));
        }
        return wire::Message::setState({element});
    }

    static bool showsMute(const remote::testing::TestController::Received& received, bool mute) {
        if (!received.message || received.message->kind() != wire::MessageKind::ann) {
            return false;
        }
        const auto& info = std::get<state::GNodeInfo>(received.message->payload);
        bool all = !info.screens.empty();
        for (const auto& [output, screen] : info.screens) {
            all = all && screen.mute == mute;
        }
        return all;
    }

    // The seconds until `scanner`'s scan is answered; none after 2 s.
    static std::optional<double> scanOnce(remote::testing::TestController& scanner,
                                          bool* muted = nullptr) {
        while (scanner.receive(nullptr, 0ms)) {
        }
        const auto asked = std::chrono::steady_clock::now();
        scanner.send(wire::Message::scan(std::nullopt));
        while (const auto received = scanner.receive(nullptr, 2s)) {
            if (received->message && received->message->kind() == wire::MessageKind::ann) {
                if (muted) {
                    *muted = showsMute(*received, true);
                }
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                    .count();
            }
        }
        return std::nullopt;
    }

    struct Times {
        std::vector<double> answered;
        int unanswered = 0;
        void add(const std::optional<double>& time) {
            time ? answered.push_back(*time) : void(++unanswered);
        }
        std::string describe() const {
            auto sorted = answered;
            std::sort(sorted.begin(), sorted.end());
            char line[160];
            std::snprintf(line, sizeof line, "%zu of %zu, median %.3f s, worst %.3f s",
                          sorted.size(), sorted.size() + unanswered,
                          sorted.empty() ? 0.0 : sorted[sorted.size() / 2],
                          sorted.empty() ? 0.0 : sorted.back());
            return line;
        }
    };

    // Rounds of: the controller mutes or unmutes both outputs, and `scanner` scans every 100 ms
    // until an answer shows the change. Scan answer times, and the times
    // from each state to the first answer that shows it applied (none after 15 s).
    void measure(const state::GNodeInfo& info, remote::testing::TestController& scanner,
                 std::chrono::seconds length, Times& scans, Times& states) {
        const auto start = std::chrono::steady_clock::now();
        bool mute = true;
        while (std::chrono::steady_clock::now() - start < length) {
            mute = !mute;
            const auto sent = std::chrono::steady_clock::now();
            // Packed as a show's state is: it takes a turn among the costly datagrams.
            EXPECT_EQ(controller_.send(muting(info, mute), wire::PayloadType::jsonLZMA), '.');
            std::optional<double> applied;
            while (!applied && std::chrono::steady_clock::now() - sent < 15s) {
                bool muted = false;
                const auto answer = scanOnce(scanner, &muted);
                scans.add(answer);
                if (answer && muted == mute) {
                    applied = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent)
                                  .count();
                }
                std::this_thread::sleep_for(100ms);
            }
            states.add(applied);
            discardReceived();
        }
    }
};

TEST_F(ControllerUnderFloodBench, ScansAndStatesWhileTwoHundredAddressesSendCostlyStates) {
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    // Another socket of the controller's: its own answers carry no periodic announcements.
    remote::testing::TestController scanner("127.0.0.1");
    scanner.aimAt(kControlPort);
    Times quietScans, quietStates, floodScans, floodStates;
    measure(*info, scanner, 5s, quietScans, quietStates);

    const wire::Bytes bomb = remote::testing::emptyLayersBomb();
    const long droppedBefore = udpReceiveBufferErrors();
    ForgedFlood flood(2, 200, 40000, bomb, kControlPort);
    std::this_thread::sleep_for(2s);
    measure(*info, scanner, 20s, floodScans, floodStates);
    flood.stop();
    const long dropped = udpReceiveBufferErrors() - droppedBefore;

    ASSERT_TRUE(player_.isRunning()) << "the player ended";
    std::printf("quiet: scans answered %s; states applied %s\n", quietScans.describe().c_str(),
                quietStates.describe().c_str());
    std::printf(
        "while 200 addresses each send a %zu-byte set-state of 640,000 empty layers a second: "
        "scans answered %s; states applied %s; %ld datagrams dropped by the system for a full "
        "socket buffer\n",
        bomb.size(), floodScans.describe().c_str(), floodStates.describe().c_str(), dropped);
}

TEST_F(ControllerUnderFloodBench, ForgedSubscribersThatRenewAndATrustedController) {
    constexpr std::uint16_t kForgedPort = 40404;
    constexpr auto kFlood = 26s;
    ASSERT_EQ(startPlayer(), "");
    const auto info = scanForBothOutputs();
    ASSERT_TRUE(info) << "no announcement listed two presenting outputs";
    // The controller's state was applied: the player serves it.
    ASSERT_TRUE(muteBothOutputs(*info));
    remote::testing::PortSink sink(kForgedPort);
    ASSERT_TRUE(sink.bound());
    const wire::Bytes sub = remote::testing::encoded(wire::Message::sub(std::nullopt));

    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            sink.drain();
        }
    });
    ForgedFlood flood(1, 200, kForgedPort, sub, kControlPort);
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> perSecond(kFlood.count(), 0);
    auto nextSub = start;
    while (std::chrono::steady_clock::now() - start < kFlood) {
        if (std::chrono::steady_clock::now() >= nextSub) {
            controller_.send(wire::Message::sub(std::nullopt));
            nextSub += 2s;
        }
        if (const auto received = controller_.receive(nullptr, 100ms)) {
            const auto second = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            if (received->name == "ann" && second < kFlood.count()) {
                ++perSecond[second];
            }
        }
    }
    flood.stop();
    reading = false;
    reader.join();
    sink.drain();
    ASSERT_TRUE(player_.isRunning()) << "the player ended";
    const std::size_t forgedIn = sub.size() * 200 * kFlood.count();
    const int quietSeconds = static_cast<int>(std::count(perSecond.begin(), perSecond.end(), 0));
    int total = 0;
    for (const int count : perSecond) {
        total += count;
    }
    std::printf(
        "200 forged addresses renewing a sub every second for %lld s: about %zu bytes in, %zu "
        "bytes in %zu datagrams out to them (%.1fx, %.1f KiB/s); the controller whose state was "
        "applied (a sub every 2 s) got %d announcements, %d seconds without one\n",
        static_cast<long long>(kFlood.count()), forgedIn, sink.bytes, sink.datagrams,
        double(sink.bytes) / double(forgedIn), double(sink.bytes) / 1024 / kFlood.count(), total,
        quietSeconds);
}

// Newcomers finding the player while 200 addresses each send a costly state a second: each
// second a fresh address scans once, and a controller answered before the flood scans again
// every few seconds. Each must be answered within 1 s, or the bench fails: the replies to the
// flood must not spend the newcomers' answers.
class NewcomersUnderFloodBench : public DatagramFloodBench {
  protected:
    void newcomersUnderFlood(const char* what, double cores) {
        ASSERT_EQ(startPlayer(), "");
        ASSERT_TRUE(scanForBothOutputs()) << "no announcement listed two presenting outputs";
        std::unique_ptr<CpuQuota> quota;
        if (cores > 0) {
            std::string failure;
            quota = CpuQuota::hold(player_.pid(), cores, &failure);
            ASSERT_TRUE(quota) << failure;
        }
        remote::testing::TestController returning("127.0.3.250");
        returning.aimAt(kControlPort);
        ASSERT_TRUE(e2e::scanOnce(returning, 5s)) << "not answered before the flood";
        ForgedFlood flood(2, 200, 40000, remote::testing::emptyLayersBomb(), kControlPort);
        std::this_thread::sleep_for(2s);
        AnswerTimes newcomers;
        AnswerTimes askedAgain;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_until(start + std::chrono::seconds(i));
            remote::testing::TestController newcomer("127.0.3." + std::to_string(i + 1));
            newcomer.aimAt(kControlPort);
            newcomers.add(e2e::scanOnce(newcomer, 5s));
            if (i % 5 == 4) {
                askedAgain.add(e2e::scanOnce(returning, 5s));
            }
        }
        flood.stop();
        ASSERT_TRUE(player_.isRunning()) << "the player ended";
        std::printf(
            "%s, 200 addresses each sending a costly state a second: newcomers not answered "
            "within 1 s: %s; a controller asking again: %s\n",
            what, newcomers.describe(1).c_str(), askedAgain.describe(1).c_str());
        std::fflush(stdout);
        EXPECT_EQ(newcomers.lateOrMissing(1), 0) << "a newcomer was not answered within 1 s";
        EXPECT_EQ(askedAgain.lateOrMissing(1), 0) << "a scan asked again was not answered in 1 s";
    }
};

TEST_F(NewcomersUnderFloodBench, OnFreeCores) {
    newcomersUnderFlood("free cores", 0);
}

TEST_F(NewcomersUnderFloodBench, AtHalfACore) {
    newcomersUnderFlood("half a core", 0.5);
}

}  // namespace
}  // namespace tolvane::e2e
