#include "wire/lzfse/Fse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <type_traits>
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

// Entries of one run differ only in their base, a 16-bit field at the start of each entry:
// they are written as 8-byte words, adding the step to the word.
template <class Entry>
void fillRun(Entry*& e, Entry first, int count, int step) {
    static_assert(sizeof(Entry) % 8 == 0 && std::is_trivially_copyable_v<Entry>);
    static_assert(offsetof(Entry, base) == 0 || offsetof(Entry, base) == 2);
    constexpr int kWords = sizeof(Entry) / 8;
    std::uint64_t words[kWords];
    std::memcpy(words, &first, sizeof(Entry));
    const std::uint64_t add = std::uint64_t(step) << (8 * offsetof(Entry, base));
    for (int j = 0; j < count; ++j, ++e) {
        std::memcpy(e, words, sizeof(Entry));
        words[0] += add;
    }
}

}  // namespace

void buildLiteralDecodeTable(int states, int symbols, const std::uint16_t* freq,
                             LiteralDecodeEntry* table) {
    // A symbol owns f states: the first j0 read k bits, the rest k - 1; within each run the
    // base grows by a fixed step.
    const int logStates = floorLog2(static_cast<std::uint32_t>(states));
    // The symbols in use first, listed without a branch: most of the 256 are usually unused
    // and skipping them one by one mispredicts.
    std::uint16_t used[256];
    int count = 0;
    for (int s = 0; s < symbols && s < 256; ++s) {
        used[count] = static_cast<std::uint16_t>(s);
        count += freq[s] != 0;
    }
    LiteralDecodeEntry* e = table;
    for (int u = 0; u < count; ++u) {
        const int s = used[u];
        const int f = freq[s];
        const int k = logStates - floorLog2(static_cast<std::uint32_t>(f));
        const int j0 = std::min(((2 * states) >> k) - f, f);
        const auto symbol = static_cast<std::uint8_t>(s);
        fillRun(e,
                LiteralDecodeEntry{static_cast<std::uint16_t>((f << k) - states),
                                   static_cast<std::uint8_t>(k), symbol, (1u << k) - 1},
                j0, 1 << k);
        if (j0 < f) {
            fillRun(e,
                    LiteralDecodeEntry{0, static_cast<std::uint8_t>(k - 1), symbol,
                                       (1u << (k - 1)) - 1},
                    f - j0, 1 << (k - 1));
        }
    }
}

void buildValueDecodeTable(int states, int symbols, const std::uint16_t* freq,
                           const std::uint8_t* extraBits, const std::int32_t* valueBase,
                           ValueDecodeEntry* table) {
    const int logStates = floorLog2(static_cast<std::uint32_t>(states));
    ValueDecodeEntry* e = table;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0)
            continue;
        const int k = logStates - floorLog2(static_cast<std::uint32_t>(f));
        const int j0 = std::min(((2 * states) >> k) - f, f);
        const std::uint8_t extra = extraBits[s];
        auto entry = [&](int nbits, int base) {
            return ValueDecodeEntry{static_cast<std::uint8_t>(nbits + extra),
                                    extra,
                                    static_cast<std::uint16_t>(base),
                                    valueBase[s],
                                    (1u << (nbits + extra)) - 1,
                                    (1u << extra) - 1};
        };
        fillRun(e, entry(k, (f << k) - states), j0, 1 << k);
        if (j0 < f)
            fillRun(e, entry(k - 1, 0), f - j0, 1 << (k - 1));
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
