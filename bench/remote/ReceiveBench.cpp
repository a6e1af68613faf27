// Receiving a large screen state, measured against a baseline in the same run:
//
// - receive_500_slides: a "state-update" holding one 500-slide screen state (20 layers a slide)
//   taken the way the player takes it (payload decoded to records, queued for the main thread,
//   handled as one batch: sequencing check, merged into the batch, applied once to the output)
//   against a bare nlohmann parse of the same JSON text ("ratio"; the goal is 3 at most). Once
//   with the payload as plain JSON, once as LZFSE-compressed JSON (its decompression included).
//
// Each side's fastest iteration, in CPU time of this thread, is used, so that load from other
// processes does not skew the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchPlayer.h"
#include "FastestRun.h"
#include "LargeShow.h"
#include "base/coding/Coder.h"
#include "base/coding/Json.h"
#include "remote/RecipientAddress.h"
#include "wire/Compression.h"
#include "wire/GQuorlin.h"

namespace {

namespace coding = tolvane::base::coding;
namespace remote = tolvane::remote;
namespace wire = tolvane::wire;

using Best = tolvane::bench::FastestRun;

void receive500Slides(benchmark::State& state) {
    const bool lzfse = state.range(0) != 0;
    auto screen = wire::testing::showState(500, 20);
    // Without sequencing values every repetition is accepted, as a new state would be.
    screen.seqrealm.reset();
    screen.seqclock.reset();
    const wire::Message::StateTable sent{{"Mac", screen}};
    const auto text = coding::writeJson(coding::encode(sent));
    if (!text) {
        state.SkipWithError("the screen state did not encode");
        return;
    }
    wire::EncodedPayload payload{wire::PayloadType::json, wire::Bytes(text->begin(), text->end())};
    if (lzfse) {
        payload = wire::compress(payload.bytes, wire::PayloadType::jsonLZFSE);
        if (payload.format != wire::PayloadType::jsonLZFSE) {
            state.SkipWithError("the payload did not compress");
            return;
        }
    }

    remote::bench::BenchPlayer player;
    auto& node = player.node();
    auto& output = player.output(0);
    const auto sender = remote::makeRecipient("127.0.0.1", player.sink().port());
    const auto receive = [&] {
        auto message = wire::GQuorlin::decodeMessage("state-update", payload.bytes, payload.format);
        if (!message) {
            return false;
        }
        node.enqueueReceived(std::move(*message), sender);
        node.processQueuedMessages();
        return true;
    };
    const std::size_t appliedBefore = output.applied;
    if (!receive() || output.applied != appliedBefore + 1 || output.slideNumber != 1) {
        state.SkipWithError("the screen state was not applied");
        return;
    }

    Best received, parsed;
    bool receiveFirst = true;
    for (auto _ : state) {
        // A second on: the controller's reply budget is full again, as between real states.
        player.clock().advance(1.0);
        const auto receiving = [&] { received.time([&] { benchmark::DoNotOptimize(receive()); }); };
        const auto parsing = [&] {
            parsed.time([&] { benchmark::DoNotOptimize(nlohmann::json::parse(*text)); });
        };
        // Alternating which goes first keeps cache and allocator state from favouring one.
        if (receiveFirst) {
            receiving();
            parsing();
        } else {
            parsing();
            receiving();
        }
        receiveFirst = !receiveFirst;
    }
    state.counters["json_MB"] = static_cast<double>(text->size()) / 1e6;
    state.counters["payload_MB"] = static_cast<double>(payload.bytes.size()) / 1e6;
    state.counters["ms_receive"] = received.seconds * 1e3;
    state.counters["ms_nlohmann_parse"] = parsed.seconds * 1e3;
    state.counters["ratio"] = received.seconds / parsed.seconds;
}
BENCHMARK(receive500Slides)
    ->ArgName("lzfse")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
