#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PlayerFixture.h"
#include "ProcessStats.h"
#include "remote/RecordBomb.h"

// What the whole player costs while one address sends it compressed datagrams that are cheap to
// send and costly to read: how fast a scan from another address is answered, and the player's
// peak memory against its idle memory. Figures for the record (`make bench-flood`): the machine
// that runs the tests is shared, so they are not judged here.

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

}  // namespace
}  // namespace tolvane::e2e
