/*
 * Holds the block magics, alphabet and state sizes, per-block limits, and the base and extra-bit
 * tables mapping L, M and D values to symbols, plus little-endian load and store helpers that
 * encoder and decoder share.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// Constants and value tables of the LZFSE stream format, shared by encoder and decoder.
namespace tolvane::wire::lzfse {

inline constexpr std::uint32_t kEndOfStreamMagic = 0x24787662;   // "bvx$"
inline constexpr std::uint32_t kUncompressedMagic = 0x2d787662;  // "bvx-"
inline constexpr std::uint32_t kLzvnMagic = 0x6e787662;          // "bvxn"
inline constexpr std::uint32_t kV1Magic = 0x31787662;            // "bvx1"
inline constexpr std::uint32_t kV2Magic = 0x32787662;            // "bvx2"

inline constexpr int kLiteralStates = 1024;
inline constexpr int kLStates = 64;
inline constexpr int kMStates = 64;
inline constexpr int kDStates = 256;
inline constexpr int kLiteralSymbols = 256;
inline constexpr int kLSymbols = 20;
inline constexpr int kMSymbols = 20;
inline constexpr int kDSymbols = 64;
inline constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

// Peers reject blocks holding more than these.
inline constexpr std::uint32_t kMaxMatchesPerBlock = 10000;
inline constexpr std::uint32_t kMaxLiteralsPerBlock = 4 * kMaxMatchesPerBlock;

inline constexpr std::uint32_t kMaxLValue = 315;
inline constexpr std::uint32_t kMaxMValue = 2359;
inline constexpr std::uint32_t kMaxDValue = 262139;

inline constexpr std::size_t kV1HeaderSize = 772;
inline constexpr std::size_t kV2FixedHeaderSize = 32;

// Each base plus 2^extra bits meets the next base, and the last symbols end exactly at kMaxLValue
// (60 + 255) and kMaxMValue (312 + 2047).
inline constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<std::int32_t, kLSymbols> kLBase = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::array<std::int32_t, kMSymbols> kMBase = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

inline constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = [] {
    std::array<std::uint8_t, kDSymbols> bits{};
    for (int s = 0; s < kDSymbols; ++s)
        bits[s] = static_cast<std::uint8_t>(s / 4);
    return bits;
}();
// Symbol s covers base[s] to base[s] + 2^(s/4) - 1, so each base is the previous base plus the
// previous symbol's range: base[4] = 4, base[5] = 6, base[8] = 12, base[9] = 16. The asserts check
// that the last symbol, with 15 extra bits, ends exactly at kMaxDValue.
inline constexpr std::array<std::int32_t, kDSymbols> kDBase = [] {
    std::array<std::int32_t, kDSymbols> base{};
    for (int s = 0; s < kDSymbols; ++s) {
        base[s] = s < 4 ? s : base[s - 1] + (1 << ((s - 1) / 4));
    }
    return base;
}();
static_assert(kDBase[63] == 229372);
static_assert(kDBase[63] + (1 << 15) - 1 == static_cast<std::int32_t>(kMaxDValue));

// load16 assembles bytes explicitly; the memcpy loads and stores use host order, hence the
// little-endian assert.
inline std::uint16_t load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the build targets little-endian hosts only (see static_assert below)
}
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline void store64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, 8);
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the LZFSE codec assumes little-endian");

// __builtin_clz is undefined for 0, so x must be nonzero.
inline int floorLog2(std::uint32_t x) {
    return 31 - __builtin_clz(x);
}

}  // namespace tolvane::wire::lzfse
