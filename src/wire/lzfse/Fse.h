#pragma once

#include <cstdint>

// Finite-state entropy (tANS) tables as LZFSE uses them: each symbol owns a contiguous run of
// states, in symbol order.
namespace tolvane::wire::lzfse {

// The masks travel with the entries: they are on the decoder's hottest path.
struct LiteralDecodeEntry {
    std::uint16_t base;  // next state = base + the nbits read
    std::uint8_t nbits;
    std::uint8_t symbol;
    std::uint32_t mask;  // 2^nbits - 1
};

struct ValueDecodeEntry {
    std::uint8_t totalBits;  // state bits + extra bits, read together
    std::uint8_t extraBits;
    std::uint16_t base;
    std::int32_t valueBase;
    std::uint32_t totalMask;
    std::uint32_t extraMask;
};

struct EncodeEntry {
    std::int16_t shift;      // k
    std::int16_t threshold;  // states at or above it emit k bits, below it k - 1
    std::int16_t deltaHigh;
    std::int16_t deltaLow;
};

// Sum of the frequencies; callers check it against the state count before building.
std::uint32_t frequencySum(const std::uint16_t* freq, int symbols);

// Both builders need frequencies that sum to exactly `states`.
void buildLiteralDecodeTable(int states, int symbols, const std::uint16_t* freq,
                             LiteralDecodeEntry* table);
void buildValueDecodeTable(int states, int symbols, const std::uint16_t* freq,
                           const std::uint8_t* extraBits, const std::int32_t* valueBase,
                           ValueDecodeEntry* table);
void buildEncodeTable(int states, int symbols, const std::uint16_t* freq, EncodeEntry* table);

// Scales symbol counts to frequencies summing to `states`; every counted symbol keeps at least
// one state. All-zero counts give every state to symbol 0.
void normalizeCounts(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freq);

}  // namespace tolvane::wire::lzfse
