// LZFSE against zlib on the same inputs, in the same run: decoding speed (output bytes per
// second) against raw inflate, encoding speed against deflate level 5, and the size of our
// LZFSE output against the reference encoder's.
//
// The side-by-side benchmarks run both codecs in every iteration and report counters:
// "speedup" is zlib's time over ours for the same work (1.5: we are 1.5 times as fast), taken
// from each side's fastest iteration so that load from other processes does not skew it;
// the MB/s figures are averages over all iterations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "wire/compression/ZlibCodec.h"
#include "wire/lzfse/LzfseDecoder.h"
#include "wire/lzfse/LzfseEncoder.h"

namespace {

using tolvane::wire::Bytes;
namespace lzfse = tolvane::wire::lzfse;
namespace zlibcodec = tolvane::wire::zlibcodec;

Bytes readVector(const std::string& name) {
    std::ifstream in(std::string(TOLVANE_WIRE_VECTORS) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing vector " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Total and fastest time of one side.
struct Timing {
    double total = 0;
    double best = 1e9;

    void add(auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += s;
        best = std::min(best, s);
    }
};

void decodeSideBySide(benchmark::State& state, const std::string& name) {
    const Bytes plain = readVector(name + ".bin");
    const Bytes lzfseStream = readVector(name + ".lzfse");
    const Bytes deflateStream = readVector(name + ".deflate");
    Bytes out(plain.size() + 1);
    Timing ours, zlib;
    for (auto _ : state) {
        ours.add([&] {
            benchmark::DoNotOptimize(lzfse::decodeBuffer(out, lzfseStream));
            benchmark::ClobberMemory();
        });
        zlib.add([&] {
            benchmark::DoNotOptimize(zlibcodec::decodeBuffer(out, deflateStream));
            benchmark::ClobberMemory();
        });
    }
    if (lzfse::decodeBuffer(out, lzfseStream) != plain.size() ||
        zlibcodec::decodeBuffer(out, deflateStream) != plain.size()) {
        state.SkipWithError("a vector did not decode");
        return;
    }
    const double bytes = static_cast<double>(plain.size()) * state.iterations();
    state.counters["lzfse_MBps"] = bytes / ours.total / 1e6;
    state.counters["inflate_MBps"] = bytes / zlib.total / 1e6;
    state.counters["speedup"] = zlib.best / ours.best;
}

void encodeSideBySide(benchmark::State& state, const std::string& name) {
    const Bytes plain = readVector(name + ".bin");
    const Bytes reference = readVector(name + ".lzfse");
    Bytes out(plain.size() * 2 + 4096);
    Timing ours, zlib;
    std::size_t lzfseSize = 0;
    for (auto _ : state) {
        ours.add([&] {
            lzfseSize = lzfse::encodeBuffer(out, plain);
            benchmark::DoNotOptimize(lzfseSize);
            benchmark::ClobberMemory();
        });
        zlib.add([&] {
            benchmark::DoNotOptimize(zlibcodec::encodeBuffer(out, plain));
            benchmark::ClobberMemory();
        });
    }
    const double bytes = static_cast<double>(plain.size()) * state.iterations();
    state.counters["lzfse_MBps"] = bytes / ours.total / 1e6;
    state.counters["deflate5_MBps"] = bytes / zlib.total / 1e6;
    state.counters["speedup"] = zlib.best / ours.best;
    state.counters["size_vs_reference"] =
        static_cast<double>(lzfseSize) / static_cast<double>(reference.size());
}

}  // namespace

BENCHMARK_CAPTURE(decodeSideBySide, json_20k, std::string("json-20k"));
BENCHMARK_CAPTURE(decodeSideBySide, json_200k_rep, std::string("json-200k-rep"));
BENCHMARK_CAPTURE(encodeSideBySide, json_20k, std::string("json-20k"));
BENCHMARK_CAPTURE(encodeSideBySide, json_200k_rep, std::string("json-200k-rep"));
BENCHMARK_CAPTURE(encodeSideBySide, text_3k, std::string("text-3k"));
BENCHMARK_CAPTURE(encodeSideBySide, random_100k, std::string("random-100k"));

BENCHMARK_MAIN();
