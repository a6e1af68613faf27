#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/lzfse/DecodeOutput.h"
#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

// The fields of a "bvx1" or "bvx2" block header, once unpacked.
struct LzfseBlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    std::int32_t literalBits = 0;
    std::int32_t lmdBits = 0;
    std::uint16_t literalState[4] = {};
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    // L, M, D and literal frequencies in one run, in the order "bvx2" headers store them.
    std::uint16_t frequencies[kFrequencyCount];

    const std::uint16_t* lFreq() const { return frequencies; }
    const std::uint16_t* mFreq() const { return frequencies + kLSymbols; }
    const std::uint16_t* dFreq() const { return mFreq() + kMSymbols; }
    const std::uint16_t* literalFreq() const { return dFreq() + kDSymbols; }
};

// Parse a header starting at `block` (magic included) from the `available` bytes there.
// On success sets headerSize to the offset of the literal payload.
bool parseV1Header(const std::uint8_t* block, std::size_t available, LzfseBlockHeader& header,
                   std::size_t& headerSize);
bool parseV2Header(const std::uint8_t* block, std::size_t available, LzfseBlockHeader& header,
                   std::size_t& headerSize);

// Decodes the two payloads that follow the header; the caller has checked that they lie inside
// the input and that header.rawBytes fit in the output. `literalScratch` holds at least
// kLiteralScratchSize bytes.
inline constexpr std::size_t kLiteralScratchSize = kMaxLiteralsPerBlock + 64;
BlockResult decodeLzfseBlock(const LzfseBlockHeader& header, const std::uint8_t* payload,
                             std::uint8_t* literalScratch, DecodeOutput& out);

}  // namespace tolvane::wire::lzfse
