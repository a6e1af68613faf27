// How the notification centre's cost grows with the number of observers, in the pattern of a
// large show model: every object observes its own sender (its slide's changes), posts its own
// notification once, and releases its observation when the model goes. "per_object_ratio" is
// the cost per object with 10,000 objects over the cost per object with 1,000, measured in the
// same run: about 1 when the cost grows linearly, about 10 when it grows with the square.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/NotificationCenter.h"

using tolvane::base::NotificationCenter;
using tolvane::base::ScopedObserver;

namespace {

double buildAndTearDown(int objects) {
    const auto t0 = std::chrono::steady_clock::now();
    NotificationCenter center;
    std::vector<char> senders(static_cast<std::size_t>(objects));
    std::vector<ScopedObserver> tokens;
    tokens.reserve(senders.size() + 1);
    int heard = 0;
    tokens.push_back(
        center.observe("layerDataDidChange", nullptr, [&](const auto&) { ++heard; }));
    for (char& sender : senders) {
        tokens.push_back(center.observe("stateDidChange", &sender, [&](const auto&) { ++heard; }));
        center.post("layerDataDidChange", &sender);
    }
    for (char& sender : senders) {
        center.post("stateDidChange", &sender);
    }
    tokens.clear();
    benchmark::DoNotOptimize(heard);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ModelOfManyObservers(benchmark::State& state) {
    std::vector<double> ratios;
    double small = 0, large = 0;
    for (auto _ : state) {
        const double s = buildAndTearDown(1000);
        const double l = buildAndTearDown(10000);
        ratios.push_back((l / 10000) / (s / 1000));
        small += s;
        large += l;
    }
    std::sort(ratios.begin(), ratios.end());
    const auto n = static_cast<double>(state.iterations());
    state.counters["per_object_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["ms_1000"] = 1000 * small / n;
    state.counters["ms_10000"] = 1000 * large / n;
}

}  // namespace

BENCHMARK(BM_ModelOfManyObservers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
