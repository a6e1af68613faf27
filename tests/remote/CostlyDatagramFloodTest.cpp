#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ForgedDatagram.h"
#include "NodeFixture.h"
#include "RecordBomb.h"

// Two hundred addresses each send a datagram a second that takes a decoder a good part of a
// second to read, far more than the decoders can do: a controller's scans and states still go
// through promptly, since cheap datagrams and a controller the player serves never wait behind
// those decodes.

namespace tolvane::remote::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class CostlyDatagramFloodTest : public NodeFixture {
  protected:
    // The controller's state for this player's first output, marked by `round`; large enough
    // to go out packed with LZMA, as a show does.
    wire::Message stateMarked(int round) {
        state::GMultiScreenState element;
        element.ids[kMachineGUID] = {"Mac"};
        element.state.trackID = "round " + std::to_string(round) + std::string(3000, 'q');
        return wire::Message::setState({element});
    }

    bool applied(int round) const {
        const std::string marker = "round " + std::to_string(round) + "q";
        return std::any_of(delegate_.states.begin(), delegate_.states.end(), [&](const auto& s) {
            return s.state.trackID && s.state.trackID->rfind(marker, 0) == 0;
        });
    }

    // Sends the state of `round` and waits until the player took it; the seconds it took, or
    // none after `patience`.
    std::optional<double> applyState(int round, std::chrono::seconds patience) {
        const auto asked = Clock::now();
        EXPECT_EQ(controller_.send(stateMarked(round), wire::PayloadType::jsonLZMA), '.');
        if (!pumpUntil([&] { return applied(round); }, patience)) {
            return std::nullopt;
        }
        const double took = secondsSince(asked);
        controller_.receiveAll(pump(), 50ms);  // its answer
        return took;
    }

    std::optional<double> answerScan(std::chrono::seconds patience) {
        const auto asked = Clock::now();
        controller_.send(wire::Message::scan(std::nullopt));
        const auto answer = controller_.receive(pump(), patience);
        if (!answer) {
            return std::nullopt;
        }
        EXPECT_EQ(answer->name, "ann");
        return secondsSince(asked);
    }
};

TEST_F(CostlyDatagramFloodTest, AControllersScansAndStatesGoThroughWhileTwoHundredAddressesFlood) {
    const wire::Bytes bomb = emptyLayersBomb();
    ASSERT_LT(bomb.size(), 48'000u);
    // The controller the player serves: it took its state before the flood.
    ASSERT_TRUE(applyState(0, 20s));

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        // Each of 200 addresses once a second.
        auto next = Clock::now();
        for (int i = 0; flooding; i = (i + 1) % 200) {
            sendForged(Recipient::make({127, 2, 0, std::uint8_t(i + 1)}, 40000), node_->boundPort(),
                       bomb);
            next += 5ms;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(2s);  // a backlog far beyond what the decoders can read

    // Generous bounds: behind the flood's decodes these take tens of seconds.
    constexpr auto kPatience = 10s;
    std::vector<std::optional<double>> scans, states;
    for (int round = 1; round <= 6; ++round) {
        scans.push_back(answerScan(kPatience));
        states.push_back(applyState(round, kPatience));
        std::this_thread::sleep_for(300ms);
    }
    flooding = false;
    flood.join();

    const auto show = [](const char* what, const std::vector<std::optional<double>>& times) {
        std::printf("%s:", what);
        for (const auto& time : times) {
            time ? std::printf(" %.3f s", *time) : std::printf(" none");
        }
        std::printf("\n");
    };
    std::printf(
        "while 200 addresses each sent a %zu-byte datagram of 640,000 empty layers a "
        "second:\n",
        bomb.size());
    show("scan answered after", scans);
    show("state taken after", states);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        ASSERT_TRUE(scans[i]) << "scan " << i + 1 << " unanswered";
        EXPECT_LT(*scans[i], 3.0) << "scan " << i + 1;
        ASSERT_TRUE(states[i]) << "state " << i + 1 << " never taken";
        EXPECT_LT(*states[i], 3.0) << "state " << i + 1;
    }
}

}  // namespace
}  // namespace tolvane::remote::testing
