// The status page under load, measured against a baseline in the same run:
//
// - status_page_16_clients: 16 clients fetch "/" over and over for 3 s (a new connection per
//   request, as browsers refreshing the page do), while a controller sends 100 screen states a
//   second to the node and the main thread applies them, each publishing a new page snapshot.
//   Reported: the 99th-percentile latency of a page ("p99_ms") against the same figure for one
//   client with no states coming in ("p99_ms_one_idle_client", "ratio"), the median, the pages
//   served, and the applications per second of the states (two states in one batch make one).
//
// Latencies are wall-clock times of whole requests; the main queue is turned by this thread,
// its clock following real time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchPlayer.h"
#include "HttpTestClient.h"
#include "base/coding/Coder.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

namespace {

namespace remote = tolvane::remote;
namespace state = tolvane::state;
namespace wire = tolvane::wire;
using Steady = std::chrono::steady_clock;
using remote::testing::Loopback;

wire::Bytes stateDatagram(std::int64_t slideNumber) {
    state::GScreenState s;
    s.slideNumber = slideNumber;
    s.playing = true;
    s.trackID = "T1";
    s.brightness = 0.1 * static_cast<double>(slideNumber % 10);
    const auto message = wire::Message::stateUpdate({{"Mac", s}, {"Mac#2", s}});
    const auto encoded =
        wire::GQuorlin::encodePayload(wire::payloadValue(message), wire::PayloadType::json);
    return wire::makeDatagram(wire::wireName(message.kind()), encoded->format, encoded->bytes);
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

struct Run {
    std::vector<double> latencies;  // seconds
    std::size_t failures = 0;
    std::size_t statesApplied = 0;
    double seconds = 0;
};

// `clients` fetch the page for `duration` while `statesPerSecond` states come in.
Run fetchPages(remote::bench::BenchPlayer& player, int clients, double statesPerSecond,
               std::chrono::milliseconds duration) {
    const std::uint16_t httpPort = player.server().playerServer()->ipv4Port();
    const std::uint16_t nodePort = player.node().boundPort();
    const std::size_t appliedBefore = player.output(0).applied;
    std::atomic<bool> running = true;
    std::mutex mutex;
    Run run;

    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            std::size_t failures = 0;
            const std::string request = remote::testing::makeRequest("GET", "/");
            while (running) {
                const auto start = Steady::now();
                const auto reply = remote::testing::exchangeRaw(Loopback::ipv4, httpPort, request);
                const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
                if (reply && reply->status == 200) {
                    mine.push_back(seconds);
                } else {
                    ++failures;
                }
            }
            std::lock_guard lock(mutex);
            run.latencies.insert(run.latencies.end(), mine.begin(), mine.end());
            run.failures += failures;
        });
    }
    if (statesPerSecond > 0) {
        threads.emplace_back([&] {
            const auto start = Steady::now();
            std::int64_t sent = 0;
            while (running) {
                const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
                while (static_cast<double>(sent) < elapsed * statesPerSecond) {
                    const auto datagram = stateDatagram(++sent);
                    player.sink().sendTo(nodePort, datagram.data(), datagram.size());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    const auto start = Steady::now();
    const double fakeStart = player.clock().now();
    while (Steady::now() - start < duration) {
        const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
        player.queue().advanceTo(fakeStart + elapsed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = false;
    for (auto& thread : threads) {
        thread.join();
    }
    player.queue().runPending();
    run.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    run.statesApplied = player.output(0).applied - appliedBefore;
    return run;
}

void statusPage16Clients(benchmark::State& state) {
    remote::bench::BenchPlayer player(2);
    Run idle;
    Run loaded;
    for (auto _ : state) {
        idle = fetchPages(player, 1, 0, std::chrono::milliseconds(1500));
        loaded = fetchPages(player, 16, 100, std::chrono::milliseconds(3000));
    }
    if (idle.latencies.empty() || loaded.latencies.empty()) {
        state.SkipWithError("no page was served");
        return;
    }
    const double p99Idle = percentile(idle.latencies, 0.99);
    const double p99 = percentile(loaded.latencies, 0.99);
    state.counters["p99_ms"] = p99 * 1e3;
    state.counters["p50_ms"] = percentile(loaded.latencies, 0.50) * 1e3;
    state.counters["max_ms"] = percentile(loaded.latencies, 1.0) * 1e3;
    state.counters["p99_ms_one_idle_client"] = p99Idle * 1e3;
    state.counters["ratio"] = p99 / p99Idle;
    state.counters["pages_per_s"] = static_cast<double>(loaded.latencies.size()) / loaded.seconds;
    state.counters["failed_requests"] = static_cast<double>(loaded.failures);
    state.counters["states_applied_per_s"] =
        static_cast<double>(loaded.statesApplied) / loaded.seconds;
}
BENCHMARK(statusPage16Clients)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
