#include "wire/lzfse/Fse.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

std::uint32_t frequencySum(const std::uint16_t* freq, int symbols) {
    std::uint32_t sum = 0;
    for (int s = 0; s < symbols; ++s)
        sum += freq[s];
    return sum;
}

namespace {

// Calls emit(state, nbits, base) for each state a symbol of frequency f owns.
template <class Emit>
void forEachOwnedState(int states, int f, int firstState, Emit&& emit) {
    const int k =
        floorLog2(static_cast<std::uint32_t>(states)) - floorLog2(static_cast<std::uint32_t>(f));
    const int j0 = ((2 * states) >> k) - f;
    for (int j = 0; j < f; ++j) {
        if (j < j0) {
            emit(firstState + j, k, ((f + j) << k) - states);
        } else {
            emit(firstState + j, k - 1, (j - j0) << (k - 1));
        }
    }
}

}  // namespace

void buildLiteralDecodeTable(int states, int symbols, const std::uint16_t* freq,
                             LiteralDecodeEntry* table) {
    int first = 0;
    for (int s = 0; s < symbols; ++s) {
        if (freq[s] == 0)
            continue;
        forEachOwnedState(states, freq[s], first, [&](int state, int nbits, int base) {
            table[state] = {static_cast<std::uint16_t>(base), static_cast<std::uint8_t>(nbits),
                            static_cast<std::uint8_t>(s)};
        });
        first += freq[s];
    }
}

void buildValueDecodeTable(int states, int symbols, const std::uint16_t* freq,
                           const std::uint8_t* extraBits, const std::int32_t* valueBase,
                           ValueDecodeEntry* table) {
    int first = 0;
    for (int s = 0; s < symbols; ++s) {
        if (freq[s] == 0)
            continue;
        forEachOwnedState(states, freq[s], first, [&](int state, int nbits, int base) {
            table[state] = {static_cast<std::uint8_t>(nbits + extraBits[s]), extraBits[s],
                            static_cast<std::uint16_t>(base), valueBase[s]};
        });
        first += freq[s];
    }
}

void buildEncodeTable(int states, int symbols, const std::uint16_t* freq, EncodeEntry* table) {
    int first = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0) {
            table[s] = {0, 0, 0, 0};
            continue;
        }
        const int k = floorLog2(static_cast<std::uint32_t>(states)) -
                      floorLog2(static_cast<std::uint32_t>(f));
        table[s].shift = static_cast<std::int16_t>(k);
        table[s].threshold = static_cast<std::int16_t>((f << k) - states);
        table[s].deltaHigh = static_cast<std::int16_t>(first - f + (states >> k));
        table[s].deltaLow = static_cast<std::int16_t>(k >= 1 ? first - f + (states >> (k - 1)) : 0);
        first += f;
    }
}

void normalizeCounts(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freq) {
    std::uint64_t total = 0;
    int largest = 0;
    for (int s = 0; s < symbols; ++s) {
        total += counts[s];
        if (counts[s] > counts[largest])
            largest = s;
    }
    std::fill(freq, freq + symbols, 0);
    if (total == 0) {
        freq[0] = static_cast<std::uint16_t>(states);
        return;
    }
    int sum = 0;
    for (int s = 0; s < symbols; ++s) {
        if (counts[s] == 0)
            continue;
        const std::uint64_t scaled = (counts[s] * std::uint64_t(states) + total / 2) / total;
        freq[s] = static_cast<std::uint16_t>(std::max<std::uint64_t>(scaled, 1));
        sum += freq[s];
    }
    int excess = sum - states;
    if (excess <= 0 || freq[largest] > excess + freq[largest] / 2) {
        // A small rounding difference costs least on the most frequent symbol.
        freq[largest] = static_cast<std::uint16_t>(freq[largest] - excess);
        return;
    }
    // Many rare symbols each rounded up to one state: take states back from the symbols that
    // can best spare them, largest first.
    std::vector<int> order(symbols);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    while (excess > 0) {
        bool changed = false;
        for (int s : order) {
            if (excess == 0)
                break;
            if (freq[s] > 1) {
                freq[s]--;
                excess--;
                changed = true;
            }
        }
        if (!changed)
            break;  // unreachable: symbols never outnumber states in this format
    }
}

}  // namespace tolvane::wire::lzfse
