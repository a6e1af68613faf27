/*
 * Parses LZFSE block headers and decodes one block into a shared output buffer. Version 1 headers
 * use fixed offsets, and version 2 headers use packed fields plus a prefix-coded frequency table;
 * both are checked by validateHeader. decodeLzfseBlock needs a validated header and a payload that
 * holds the literal bit stream followed by the L/M/D bit stream. It first decodes every literal
 * into scratch memory, then runs the commands: each copies l literals and then an m-byte match
 * from distance bytes back. out.pos advances only when the whole block decodes.
 */
#include "wire/lzfse/LzfseBlockDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "wire/lzfse/BitStreams.h"
#include "wire/lzfse/Fse.h"

namespace tolvane::wire::lzfse {

namespace {

// The prefix code of the "bvx2" frequency tables, by the low four bits of the next code word:
// its length and where its value comes from.
struct FrequencyCode {
    // Number of bits the code word uses up.
    std::uint8_t length;
    // Bit position of the value field within the code word.
    std::uint8_t shift;
    // Width mask of the value field.
    std::uint16_t mask;
    // Added to the value field to give the frequency.
    std::uint16_t base;
};
// Trailing bits pick the code: 0 gives 2 bits and 0..1; 01 gives 3 bits and 2..3; 011 gives 5 bits
// and 4..7; 0111 gives 8 bits and 8..23; 1111 gives 14 bits and 24..1047. For example, low 0b0101
// has bit 0 set and bit 1 clear, so the value is 2 + bit 2 = 3.
constexpr auto kFrequencyCodes = [] {
    std::array<FrequencyCode, 16> codes{};
    for (unsigned low = 0; low < 16; ++low) {
        if ((low & 1) == 0) {
            codes[low] = {2, 1, 1, 0};
        } else if ((low & 2) == 0) {
            codes[low] = {3, 2, 1, 2};
        } else if ((low & 4) == 0) {
            codes[low] = {5, 3, 3, 4};
        } else if ((low & 8) == 0) {
            codes[low] = {8, 4, 15, 8};
        } else {
            codes[low] = {14, 4, 1023, 24};
        }
    }
    return codes;
}();

// Reads the 360 frequencies of a "bvx2" header.
bool readPackedFrequencies(const std::uint8_t* p, const std::uint8_t* end, std::uint16_t* out) {
    // Bits are consumed from the bottom of accum; nbits counts how many are valid.
    std::uint64_t accum = 0;
    int nbits = 0;
    auto decodeOne = [&](int i) {
        const FrequencyCode& code = kFrequencyCodes[accum & 15];
        out[i] = static_cast<std::uint16_t>(code.base + ((accum >> code.shift) & code.mask));
        accum >>= code.length;
        nbits -= code.length;
    };
    int i = 0;
    // While eight bytes remain: top up to 56..63 bits without a loop (a byte that only partly
    // fits is read again next time, to the same bits), which covers four code words of at most
    // 14 bits.
    while (i + 4 <= kFrequencyCount && end - p >= 8) {
        // Bits above 63 are lost in the shift, but the pointer advance below only counts whole
        // bytes that fit, so those lost bits are read again next time.
        accum |= load64(p) << nbits;
        // For example, with nbits 10 this advances 53 >> 3 = 6 bytes, which adds 48 bits for a
        // total of 58.
        p += (63 - nbits) >> 3;
        // Always equals nbits + 8 * bytes advanced: the bit offset within a byte is kept and the
        // total lands in 56..63 (10 | 56 = 58, 40 | 56 = 56).
        nbits |= 56;
        decodeOne(i);
        decodeOne(i + 1);
        decodeOne(i + 2);
        decodeOne(i + 3);
        i += 4;
    }
    for (; i < kFrequencyCount; ++i) {
        // Near the end it tops up one byte at a time, stopping at 57 or more bits or when the
        // input runs out.
        while (nbits <= 56 && p < end) {
            accum |= std::uint64_t{*p++} << nbits;
            nbits += 8;
        }
        // The next code word would need bits past the end of the table.
        if (kFrequencyCodes[accum & 15].length > nbits)
            return false;
        decodeOne(i);
    }
    // The table must fill its bytes exactly, with at most a partial last byte.
    return p == end && nbits < 8;
}

// Rejects headers whose counts, bit counts, initial states or frequency sums the decoder cannot
// safely use, so later indexing by state stays inside the tables.
bool validateHeader(const LzfseBlockHeader& h) {
    if (h.literalCount > kMaxLiteralsPerBlock || h.matchCount > kMaxMatchesPerBlock)
        return false;
    // Literals are decoded four at a time, one per state.
    if (h.literalCount % 4 != 0)
        return false;
    // Both bit counts are the used bits of the last byte minus 8, which BackwardBitReader::init
    // also requires.
    if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0)
        return false;
    for (auto s : h.literalState) {
        if (s >= kLiteralStates)
            return false;
    }
    // Initial states index the decode tables directly.
    if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates)
        return false;
    // A table must hand out every state exactly once; an unused table may be empty.
    auto tableOk = [](const std::uint16_t* f, int symbols, int states, bool used) {
        const auto sum = frequencySum(f, symbols);
        return sum == static_cast<std::uint32_t>(states) || (sum == 0 && !used);
    };
    // The L, M and D tables are built and read only when there are commands.
    const bool commands = h.matchCount > 0;
    return tableOk(h.literalFreq(), kLiteralSymbols, kLiteralStates, h.literalCount > 0) &&
           tableOk(h.lFreq(), kLSymbols, kLStates, commands) &&
           tableOk(h.mFreq(), kMSymbols, kMStates, commands) &&
           tableOk(h.dFreq(), kDSymbols, kDStates, commands);
}

// Four interleaved states, read backward from the end of the literal payload, produce literals in
// order: lit[i] comes from state i % 4.
bool decodeLiterals(const LzfseBlockHeader& h, const std::uint8_t* payload, std::uint8_t* lit) {
    if (h.literalCount == 0)
        return true;
    LiteralDecodeEntry table[kLiteralStates];
    buildLiteralDecodeTable(kLiteralStates, kLiteralSymbols, h.literalFreq(), table);
    BackwardBitReader in;
    if (!in.init(payload, payload + h.literalPayloadBytes, h.literalBits))
        return false;
    std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2],
                  s3 = h.literalState[3];
    for (std::uint32_t i = 0; i < h.literalCount; i += 4) {
        // With 16 bytes below the window, refillFast leaves at least 57 bits, which is enough for
        // four reads without checking.
        bool roomy = in.roomyRefill();
        if (roomy) {
            in.refillFast();
        } else {
            // Near the start of the stream a refill may leave fewer bits, so the amount actually
            // available decides the path.
            in.refill();
            roomy = in.available() >= 40;
        }
        if (roomy) {
            // Four states of at most ten bits each: no further checks needed.
            const auto& e0 = table[s0];
            const auto& e1 = table[s1];
            const auto& e2 = table[s2];
            const auto& e3 = table[s3];
            std::uint32_t bits[4];
            in.takeFour({e0.nbits, e1.nbits, e2.nbits, e3.nbits},
                        {e0.mask, e1.mask, e2.mask, e3.mask}, bits);
            s0 = e0.base + bits[0];
            s1 = e1.base + bits[1];
            s2 = e2.base + bits[2];
            s3 = e3.base + bits[3];
            lit[i] = e0.symbol;
            lit[i + 1] = e1.symbol;
            lit[i + 2] = e2.symbol;
            lit[i + 3] = e3.symbol;
        } else {
            // Slow path: it checks each read against the remaining bits and fails on a truncated
            // stream instead of reading past it.
            std::uint32_t* states[4] = {&s0, &s1, &s2, &s3};
            for (int j = 0; j < 4; ++j) {
                const auto& e = table[*states[j]];
                if (in.available() < e.nbits)
                    return false;
                lit[i + j] = e.symbol;
                *states[j] = e.base + in.take(e.nbits, e.mask);
            }
        }
    }
    return true;
}

// The state bits and extra bits are read as one field: the high part sets the next state and the
// low extraBits bits are added to valueBase. For example, with extraBits 2 and bits 0b10111, state
// becomes base + 5 and value becomes valueBase + 3.
inline bool decodeValue(BackwardBitReader& in, const ValueDecodeEntry* table, std::uint32_t& state,
                        std::uint32_t& value) {
    const auto& e = table[state];
    if (in.available() < e.totalBits)
        return false;
    const std::uint32_t bits = in.take(e.totalBits);
    state = e.base + (bits >> e.extraBits);
    value = static_cast<std::uint32_t>(e.valueBase) + (bits & ((1u << e.extraBits) - 1));
    return true;
}

// The longest command: L (6 state + 8 extra bits), M (6 + 11), D (8 + 15).
constexpr int kMaxCommandBits = 54;

// Only called when at least kMaxCommandBits are known to be available: right after refillFast,
// which leaves 57 or more bits, or after an explicit check.
inline void decodeValueUnchecked(BackwardBitReader& in, const ValueDecodeEntry* table,
                                 std::uint32_t& state, std::uint32_t& value) {
    const auto& e = table[state];
    const std::uint32_t bits = in.take(e.totalBits, e.totalMask);
    state = e.base + (bits >> e.extraBits);
    value = static_cast<std::uint32_t>(e.valueBase) + (bits & e.extraMask);
}

}  // namespace

// Reads fixed offsets; the frequency tables are stored as plain 16-bit values starting at byte 50.
bool parseV1Header(const std::uint8_t* b, std::size_t available, LzfseBlockHeader& h,
                   std::size_t& headerSize) {
    if (available < kV1HeaderSize)
        return false;
    h.rawBytes = load32(b + 4);
    h.literalCount = load32(b + 12);
    h.matchCount = load32(b + 16);
    h.literalPayloadBytes = load32(b + 20);
    h.lmdPayloadBytes = load32(b + 24);
    h.literalBits = static_cast<std::int32_t>(load32(b + 28));
    for (int i = 0; i < 4; ++i)
        h.literalState[i] = load16(b + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(load32(b + 40));
    h.lState = load16(b + 44);
    h.mState = load16(b + 46);
    h.dState = load16(b + 48);
    for (int i = 0; i < kFrequencyCount; ++i)
        h.frequencies[i] = load16(b + 50 + 2 * i);
    headerSize = kV1HeaderSize;
    return validateHeader(h);
}

// Three 64-bit words hold the counts, states and header size. Each bit count is stored as 0..7 and
// shifted by -7 into -7..0.
bool parseV2Header(const std::uint8_t* b, std::size_t available, LzfseBlockHeader& h,
                   std::size_t& headerSize) {
    if (available < kV2FixedHeaderSize)
        return false;
    h.rawBytes = load32(b + 4);
    const std::uint64_t a = load64(b + 8), w = load64(b + 16), c = load64(b + 24);
    auto field = [](std::uint64_t word, int shift, int bits) {
        return static_cast<std::uint32_t>((word >> shift) & ((std::uint64_t{1} << bits) - 1));
    };
    h.literalCount = field(a, 0, 20);
    h.literalPayloadBytes = field(a, 20, 20);
    h.matchCount = field(a, 40, 20);
    h.literalBits = static_cast<std::int32_t>(field(a, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalState[i] = static_cast<std::uint16_t>(field(w, 10 * i, 10));
    h.lmdPayloadBytes = field(w, 40, 20);
    h.lmdBits = static_cast<std::int32_t>(field(w, 60, 3)) - 7;
    headerSize = field(c, 0, 32);
    h.lState = static_cast<std::uint16_t>(field(c, 32, 10));
    h.mState = static_cast<std::uint16_t>(field(c, 42, 10));
    h.dState = static_cast<std::uint16_t>(field(c, 52, 10));
    // headerSize comes from the data, so it is bounded before the packed table is read.
    if (headerSize < kV2FixedHeaderSize || headerSize > available)
        return false;
    // A header with no table bytes leaves every frequency at zero, which validateHeader accepts
    // only for tables the block does not use.
    if (headerSize == kV2FixedHeaderSize) {
        std::fill(std::begin(h.frequencies), std::end(h.frequencies), 0);
    } else if (!readPackedFrequencies(b + kV2FixedHeaderSize, b + headerSize, h.frequencies)) {
        return false;
    }
    return validateHeader(h);
}

BlockResult decodeLzfseBlock(const LzfseBlockHeader& h, const std::uint8_t* payload,
                             std::uint8_t* literals, DecodeOutput& out) {
    if (!decodeLiterals(h, payload, literals))
        return BlockResult::malformed;

    // When matchCount is 0 these tables stay unbuilt and the reader uninitialised, but the command
    // loop below never runs.
    ValueDecodeEntry lTable[kLStates], mTable[kMStates], dTable[kDStates];
    BackwardBitReader in;
    if (h.matchCount > 0) {
        buildValueDecodeTable(kLStates, kLSymbols, h.lFreq(), kLExtraBits.data(), kLBase.data(),
                              lTable);
        buildValueDecodeTable(kMStates, kMSymbols, h.mFreq(), kMExtraBits.data(), kMBase.data(),
                              mTable);
        buildValueDecodeTable(kDStates, kDSymbols, h.dFreq(), kDExtraBits.data(), kDBase.data(),
                              dTable);
        const std::uint8_t* lmd = payload + h.literalPayloadBytes;
        if (!in.init(lmd, lmd + h.lmdPayloadBytes, h.lmdBits))
            return BlockResult::malformed;
    }

    std::uint8_t* const dst = out.begin;
    const std::size_t capacity = out.capacity;
    std::size_t pos = out.pos;
    // Every command must land inside this block, and together the commands must end exactly here.
    const std::size_t blockEnd = pos + h.rawBytes;
    const std::uint8_t* lit = literals;
    const std::uint8_t* const litEnd = literals + h.literalCount;
    std::uint32_t ls = h.lState, ms = h.mState, ds = h.dState;
    // A command with d == 0 reuses the previous distance, so a block whose first command has d ==
    // 0 fails the distance check below.
    std::size_t distance = 0;  // no previous distance at the start of a block

    for (std::uint32_t i = 0; i < h.matchCount; ++i) {
        std::uint32_t l, m, d;
        if (in.roomyRefill()) {
            in.refillFast();
            decodeValueUnchecked(in, lTable, ls, l);
            decodeValueUnchecked(in, mTable, ms, m);
            decodeValueUnchecked(in, dTable, ds, d);
        } else if (in.refill(), in.available() >= kMaxCommandBits) {
            decodeValueUnchecked(in, lTable, ls, l);
            decodeValueUnchecked(in, mTable, ms, m);
            decodeValueUnchecked(in, dTable, ds, d);
        } else if (!decodeValue(in, lTable, ls, l) || !decodeValue(in, mTable, ms, m) ||
                   !decodeValue(in, dTable, ds, d)) {
            return BlockResult::malformed;
        }
        if (d != 0)
            distance = d;
        // The command must not use more literals than were decoded.
        if (l > static_cast<std::size_t>(litEnd - lit))
            return BlockResult::malformed;
        // The literals and the match must fit within the block's decoded size.
        if (std::size_t{l} + m > blockEnd - pos)
            return BlockResult::malformed;
        // The match may reach back only to the start of dst; it begins at pos + l. For example,
        // with pos 10 and l 3, distance may be at most 13.
        if (distance == 0 || distance > pos + l)
            return BlockResult::malformed;

        std::uint8_t* o = dst + pos;
        // The chunked copies below can write up to 32 bytes past the command's end, so this path
        // needs that much spare capacity.
        if (capacity - pos >= std::size_t{l} + m + 32) {
            // Room to spare behind the command: copy in whole chunks and let the tail be
            // overwritten by what follows. The literal scratch has slack for the same reason.
            // Most runs are short: the first chunk goes unconditionally.
            std::memcpy(o, lit, 16);
            for (std::uint32_t k = 16; k < l; k += 16)
                std::memcpy(o + k, lit + k, 16);
            o += l;
            const std::uint8_t* s = o - distance;
            if (distance >= 16) {
                // Two chunks cover most matches; with a distance under 32 the second one reads
                // bytes the first has just written, which is what a match means.
                std::memcpy(o, s, 16);
                std::memcpy(o + 16, s + 16, 16);
                // With distance of at least 16, no 16-byte memcpy overlaps its own source; each
                // chunk reads only bytes already written.
                for (std::uint32_t k = 32; k < m; k += 16)
                    std::memcpy(o + k, s + k, 16);
            } else if (distance >= 8) {
                // Distance of at least 8 keeps each 8-byte memcpy from overlapping its source.
                std::memcpy(o, s, 8);
                for (std::uint32_t k = 8; k < m; k += 8)
                    std::memcpy(o + k, s + k, 8);
            } else {
                // Short period: lay down one 8-byte stretch of the pattern, then copy from a
                // multiple of the distance that is at least 8 bytes back.
                for (int k = 0; k < 8; ++k)
                    o[k] = s[k];
                // This rounds the distance up to a multiple that is at least 8. For example,
                // distance 3 gives stride 9 and distance 1 gives 8, so each memcpy reads 8 settled
                // bytes at the same point in the pattern.
                const std::size_t stride = distance * ((8 + distance - 1) / distance);
                for (std::uint32_t k = 8; k < m; k += 8)
                    std::memcpy(o + k, o + k - stride, 8);
            }
        } else {
            // Exact path with no overshoot: the match is copied byte by byte so an overlapping
            // short distance repeats its pattern.
            std::memcpy(o, lit, l);
            o += l;
            const std::uint8_t* s = o - distance;
            for (std::uint32_t k = 0; k < m; ++k)
                o[k] = s[k];
        }
        lit += l;
        pos += std::size_t{l} + m;
    }
    // The commands must fill the block exactly.
    if (pos != blockEnd)
        return BlockResult::malformed;
    // Committed only on success; a malformed block may already have written into dst but leaves
    // out.pos unchanged.
    out.pos = pos;
    return BlockResult::ok;
}

}  // namespace tolvane::wire::lzfse
