// Costs of reading received payloads, each measured against a baseline in the same run:
//
// - plist_array_scaling: reading a 200,000-element property-list array against a 50,000-element
//   one ("ratio"; linear reading gives about 4, quadratic 16).
// - screen_state_budget: decoding a 500-slide screen state (JSON and property list, document to
//   records) with the received-document budget against the same with no budget ("ratio").
// - datagram_60mb: decompressing a datagram whose payload expands to 60 MB against one inflate
//   of it into a buffer of the final size ("ratio"); the retry rule that decoded again at every
//   doubling is shown beside it ("retry_ratio").
//
// - state_save_scaling: writing a stored screen state of a 100,000-slide show as the player-state
//   store writes it (records to value tree to JSON text) against a 10,000-slide one ("ratio";
//   linear writing gives about 10).
//
// Each side's fastest iteration is used, so that load from other processes does not skew the
// ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FastestRun.h"
#include "LargeShow.h"
#include "PlistAssembler.h"
#include "base/coding/Coder.h"
#include "base/coding/Json.h"
#include "base/coding/Plist.h"
#include "wire/Decompression.h"
#include "wire/Message.h"
#include "wire/compression/ZlibCodec.h"

namespace {

using tolvane::wire::Bytes;
namespace coding = tolvane::base::coding;
namespace wire = tolvane::wire;

using Best = tolvane::bench::FastestRun;

Bytes plistArray(std::int64_t count) {
    wire::testing::PlistAssembler p;
    std::vector<wire::testing::PlistAssembler::Ref> refs;
    for (std::int64_t i = 0; i < count; ++i)
        refs.push_back(p.integer(i));
    return p.finish(p.array(refs));
}

void plistArrayScaling(benchmark::State& state) {
    const Bytes small = plistArray(50'000);
    const Bytes large = plistArray(200'000);
    Best smallTime, largeTime;
    for (auto _ : state) {
        smallTime.time([&] { benchmark::DoNotOptimize(coding::parseBinaryPlist(small)); });
        largeTime.time([&] { benchmark::DoNotOptimize(coding::parseBinaryPlist(large)); });
    }
    const auto check = coding::parseBinaryPlist(large);
    if (!check || check->asArray()->size() != 200'000) {
        state.SkipWithError("the array did not read");
        return;
    }
    state.counters["ms_50k"] = smallTime.seconds * 1e3;
    state.counters["ms_200k"] = largeTime.seconds * 1e3;
    state.counters["ratio"] = largeTime.seconds / smallTime.seconds;
}
BENCHMARK(plistArrayScaling)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr coding::DocumentBudget kNoBudget{
    .maxNodes = std::numeric_limits<std::uint64_t>::max(),
    .maxDepth = 10'000,
    .maxStringBytes = std::numeric_limits<std::uint64_t>::max(),
    .maxRecordBytes = std::numeric_limits<std::uint64_t>::max(),
};

// Document to records, as a received "state-update" is read.
bool readScreenStates(const Bytes& document, bool propertyList,
                      const coding::DocumentBudget& budget) {
    auto value =
        propertyList
            ? coding::parseBinaryPlist(document, budget)
            : coding::parseJson(
                  std::string_view(reinterpret_cast<const char*>(document.data()), document.size()),
                  budget);
    if (!value)
        return false;
    coding::Decoder d(budget.maxRecordBytes);
    wire::Message::StateTable table;
    return coding::decodeInto(value.value(), table, d);
}

void screenStateBudget(benchmark::State& state) {
    const bool propertyList = state.range(0) != 0;
    const wire::Message::StateTable sent{{"Mac", wire::testing::showState(500, 20)}};
    const coding::Value value = coding::encode(sent);
    Bytes document;
    if (propertyList) {
        wire::testing::PlistAssembler p;
        document = p.finish(p.value(value));
    } else {
        const auto text = coding::writeJson(value);
        document.assign(text->begin(), text->end());
    }
    if (!readScreenStates(document, propertyList, coding::kReceivedDocumentBudget)) {
        state.SkipWithError("the screen state did not read");
        return;
    }
    Best budgeted, unbounded;
    bool budgetFirst = true;
    for (auto _ : state) {
        const auto withBudget = [&] {
            budgeted.time([&] {
                benchmark::DoNotOptimize(
                    readScreenStates(document, propertyList, coding::kReceivedDocumentBudget));
            });
        };
        const auto withoutBudget = [&] {
            unbounded.time([&] {
                benchmark::DoNotOptimize(readScreenStates(document, propertyList, kNoBudget));
            });
        };
        // Alternating which goes first keeps cache and allocator state from favouring one.
        if (budgetFirst) {
            withBudget();
            withoutBudget();
        } else {
            withoutBudget();
            withBudget();
        }
        budgetFirst = !budgetFirst;
    }
    state.counters["document_MB"] = static_cast<double>(document.size()) / 1e6;
    state.counters["ms_budget"] = budgeted.seconds * 1e3;
    state.counters["ms_no_budget"] = unbounded.seconds * 1e3;
    state.counters["ratio"] = budgeted.seconds / unbounded.seconds;
}
BENCHMARK(screenStateBudget)
    ->ArgName("plist")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void datagram60MB(benchmark::State& state) {
    constexpr std::size_t kExpanded = 60'000'000;
    Bytes payload(64 * 1024);
    payload.resize(wire::zlibcodec::encodeBuffer(payload, Bytes(kExpanded, ' ')));
    if (payload.empty()) {
        state.SkipWithError("the payload does not fit a datagram");
        return;
    }
    Best growing, single, retrying;
    for (auto _ : state) {
        growing.time([&] {
            auto out = wire::decompress(payload, wire::Algorithm::zlib);
            benchmark::DoNotOptimize(out.ok());
        });
        single.time([&] {
            Bytes out(kExpanded + 1);
            benchmark::DoNotOptimize(wire::zlibcodec::decodeBuffer(out, payload));
        });
        retrying.time([&] {
            auto out =
                wire::decompress(payload, wire::Algorithm::zlib, std::nullopt, wire::decodeBuffer);
            benchmark::DoNotOptimize(out.ok());
        });
    }
    state.counters["payload_KB"] = static_cast<double>(payload.size()) / 1e3;
    state.counters["ms_decompress"] = growing.seconds * 1e3;
    state.counters["ms_single_inflate"] = single.seconds * 1e3;
    state.counters["ratio"] = growing.seconds / single.seconds;
    state.counters["retry_ratio"] = retrying.seconds / single.seconds;
}
BENCHMARK(datagram60MB)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

void stateSaveScaling(benchmark::State& state) {
    const auto small = wire::testing::showState(10'000, 1);
    const auto large = wire::testing::showState(100'000, 1);
    auto save = [](const tolvane::state::GScreenState& s) {
        auto text = coding::writeJson(coding::encode(s));
        benchmark::DoNotOptimize(text);
        return text ? text->size() : 0;
    };
    if (save(large) == 0) {
        state.SkipWithError("the state did not encode");
        return;
    }
    Best smallTime, largeTime;
    bool smallFirst = true;
    for (auto _ : state) {
        // Alternating which goes first keeps cache and allocator state from favouring one.
        if (smallFirst) {
            smallTime.time([&] { save(small); });
            largeTime.time([&] { save(large); });
        } else {
            largeTime.time([&] { save(large); });
            smallTime.time([&] { save(small); });
        }
        smallFirst = !smallFirst;
    }
    state.counters["ms_10k"] = smallTime.seconds * 1e3;
    state.counters["ms_100k"] = largeTime.seconds * 1e3;
    state.counters["ratio"] = largeTime.seconds / smallTime.seconds;
}
BENCHMARK(stateSaveScaling)->Unit(benchmark::kMillisecond)->Iterations(4);

BENCHMARK_MAIN();
