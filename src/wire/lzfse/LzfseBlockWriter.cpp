/*
 * Turns literal runs and matches into "bvx2" blocks: match and literals cut them into commands
 * whose L and M values fit the format, push gathers commands until a block is full, and flushBlock
 * codes the gathered block at out_. Each block is written payloads first and fixed header last,
 * since the header records payload sizes and final coder states. Running out of space sets
 * overflowed_ for good, so later blocks are dropped and finish returns 0.
 */
#include "wire/lzfse/LzfseBlockWriter.h"

#include <algorithm>

#include "wire/lzfse/BitStreams.h"
#include "wire/lzfse/Fse.h"
#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

namespace {

// Cut points follow kLBase and kLExtraBits: 20..27 all give 17, whose 3 extra bits carry l - 20;
// 60..315 give 19 with 8 extra bits. mSymbol below does the same for match lengths.
std::uint32_t lSymbol(std::uint32_t l) {
    if (l < 16)
        return l;
    if (l < 20)
        return 16;
    if (l < 28)
        return 17;
    if (l < 60)
        return 18;
    return 19;
}

std::uint32_t mSymbol(std::uint32_t m) {
    if (m < 16)
        return m;
    if (m < 24)
        return 16;
    if (m < 56)
        return 17;
    if (m < 312)
        return 18;
    return 19;
}

// Symbol groups of four share an extra-bit count k and cover 4 * 2^k values together, which
// makes the symbol a matter of the leading bit of d + 4.
std::uint32_t dSymbol(std::uint32_t d) {
    // Worked: d = 5 gives x = 9, k = 1, symbol 4 + 4 - 4 = 4, whose base 4 and one extra bit cover
    // 4 and 5; d = kMaxDValue gives k = 15, symbol 63. x is at least 4, so floorLog2 never sees
    // zero.
    const std::uint32_t x = d + 4;
    const int k = floorLog2(x) - 2;
    return 4 * static_cast<std::uint32_t>(k) + (x >> k) - 4;
}

// The marker sits in the low bits, read from bit 0: 0 for 0-1, 1,0 for 2-3, 1,1,0 for 4-7, 1,1,1,0
// for 8-23, 1,1,1,1 above, followed by v minus the range start. Example: 10 becomes (2 << 4) | 7
// in 8 bits.
void writeFrequency(ForwardBitWriter& w, std::uint32_t v) {
    if (v < 2) {
        w.write(v << 1, 2);
    } else if (v < 4) {
        w.write(((v - 2) << 2) | 1, 3);
    } else if (v < 8) {
        w.write(((v - 4) << 3) | 3, 5);
    } else if (v < 24) {
        w.write(((v - 8) << 4) | 7, 8);
    } else {
        w.write(((v - 24) << 4) | 15, 14);
    }
}

// States at or above the entry's threshold shed e.shift low bits, others one fewer; the remaining
// high bits plus the matching delta give the next state.
inline void encodeSymbol(ForwardBitWriter& w, const EncodeEntry& e, std::uint32_t& state) {
    const bool high = static_cast<int>(state) >= e.threshold;
    const int n = high ? e.shift : e.shift - 1;
    w.write(state & ((1u << n) - 1), n);
    state = static_cast<std::uint32_t>((high ? e.deltaHigh : e.deltaLow) +
                                       static_cast<int>(state >> n));
}

}  // namespace

LzfseBlockWriter::LzfseBlockWriter(std::uint8_t* out, std::uint8_t* outEnd)
    : begin_(out), out_(out), end_(outEnd) {
    literals_.reserve(kMaxLiteralsPerBlock + 4);
    commands_.reserve(kMaxMatchesPerBlock);
}

// Surplus literals go first as literal-only commands, and the match tail follows as zero-literal
// commands with the same distance. Example: 700 literals and length 5000 give (315, 0), (315, 0),
// (70, 2359), (0, 2359), (0, 282).
void LzfseBlockWriter::match(const std::uint8_t* literals, std::uint32_t literalCount,
                             std::uint32_t length, std::uint32_t distance) {
    while (literalCount > kMaxLValue) {
        push(literals, kMaxLValue, 0, 0);
        literals += kMaxLValue;
        literalCount -= kMaxLValue;
    }
    const std::uint32_t first = std::min(length, kMaxMValue);
    push(literals, literalCount, first, distance);
    for (length -= first; length > 0;) {
        const std::uint32_t part = std::min(length, kMaxMValue);
        push(nullptr, 0, part, distance);
        length -= part;
    }
}

void LzfseBlockWriter::literals(const std::uint8_t* literals, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t part = std::min(count, kMaxLValue);
        push(literals, part, 0, 0);
        literals += part;
        count -= part;
    }
}

void LzfseBlockWriter::push(const std::uint8_t* literals, std::uint32_t l, std::uint32_t m,
                            std::uint32_t d) {
    // Flushing before the append keeps blocks within the limits peers accept; with l at most
    // kMaxLValue the literals never pass kMaxLiteralsPerBlock.
    if (commands_.size() == kMaxMatchesPerBlock || literals_.size() + l > kMaxLiteralsPerBlock) {
        flushBlock();
    }
    if (m == 0) {
        // A literal-only command copies nothing, but its distance is still checked and becomes
        // the previous distance: repeating the last one is valid and cheapest.
        d = commands_.empty() ? 1 : commands_.back().d;
    }
    literals_.insert(literals_.end(), literals, literals + l);
    commands_.push_back({l, m, d});
    rawBytes_ += l + m;
}

void LzfseBlockWriter::flushBlock() {
    if (commands_.empty() || overflowed_) {
        literals_.clear();
        commands_.clear();
        rawBytes_ = 0;
        return;
    }
    // Literals are coded four at a time with interleaved states, so zero bytes pad the count to a
    // multiple of 4; they count in literalCount but not in rawBytes_, which holds decoded bytes
    // only.
    while (literals_.size() % 4 != 0)
        literals_.push_back(0);
    const auto literalCount = static_cast<std::uint32_t>(literals_.size());
    const auto commandCount = static_cast<std::uint32_t>(commands_.size());

    // Symbol statistics; a distance equal to the previous command's is sent as 0.
    std::uint32_t literalCounts[kLiteralSymbols] = {};
    std::uint32_t lCounts[kLSymbols] = {}, mCounts[kMSymbols] = {}, dCounts[kDSymbols] = {};
    for (auto b : literals_)
        literalCounts[b]++;
    // previous starts at 0, so the first command's distance is counted as sent, as in the encoding
    // loop where command 0 never uses the repeat code.
    std::uint32_t previous = 0;
    for (auto& c : commands_) {
        lCounts[lSymbol(c.l)]++;
        mCounts[mSymbol(c.m)]++;
        const std::uint32_t sent = c.d == previous ? 0 : c.d;
        previous = c.d;
        dCounts[dSymbol(sent)]++;
    }
    std::uint16_t freq[kFrequencyCount];
    std::uint16_t* const lFreq = freq;
    std::uint16_t* const mFreq = lFreq + kLSymbols;
    std::uint16_t* const dFreq = mFreq + kMSymbols;
    std::uint16_t* const literalFreq = dFreq + kDSymbols;
    normalizeCounts(lCounts, kLSymbols, kLStates, lFreq);
    normalizeCounts(mCounts, kMSymbols, kMStates, mFreq);
    normalizeCounts(dCounts, kDSymbols, kDStates, dFreq);
    normalizeCounts(literalCounts, kLiteralSymbols, kLiteralStates, literalFreq);

    std::uint8_t* const block = out_;
    if (end_ - block < static_cast<std::ptrdiff_t>(kV2FixedHeaderSize)) {
        overflowed_ = true;
        return;
    }
    ForwardBitWriter table(block + kV2FixedHeaderSize, end_);
    for (auto f : freq)
        writeFrequency(table, f);
    table.finish();
    const std::size_t headerSize = kV2FixedHeaderSize + table.size();

    EncodeEntry literalTable[kLiteralSymbols];
    buildEncodeTable(kLiteralStates, kLiteralSymbols, literalFreq, literalTable);
    std::uint8_t* const literalPayload = block + headerSize;
    ForwardBitWriter lit(literalPayload, end_);
    std::uint32_t s[4] = {0, 0, 0, 0};
    // Literals are coded last to first, literal k always with state s[k % 4]; the states left at
    // the end go into the header as the decoder's starting states. Stepping i down by 4 relies on
    // the padding.
    for (std::uint32_t i = literalCount; i > 0; i -= 4) {
        for (int j = 3; j >= 0; --j)
            encodeSymbol(lit, literalTable[literals_[i - 4 + j]], s[j]);
    }
    const int literalBits = lit.finish();
    const std::size_t literalPayloadBytes = lit.size();

    EncodeEntry lTable[kLSymbols], mTable[kMSymbols], dTable[kDSymbols];
    buildEncodeTable(kLStates, kLSymbols, lFreq, lTable);
    buildEncodeTable(kMStates, kMSymbols, mFreq, mTable);
    buildEncodeTable(kDStates, kDSymbols, dFreq, dTable);
    std::uint8_t* const lmdPayload = literalPayload + literalPayloadBytes;
    ForwardBitWriter lmd(lmdPayload, end_);
    lmd.write(0, 32);  // eight zero bytes in front: decoders may read a word below their
    lmd.write(0, 32);  // position
    std::uint32_t ls = 0, ms = 0, ds = 0;
    // Commands are coded last to first, each as D, M, L with every symbol preceded by its extra
    // bits (value minus base). The repeat rule must yield the symbols the statistics loop counted,
    // since those counts built the tables.
    for (std::uint32_t i = commandCount; i-- > 0;) {
        const Command& c = commands_[i];
        const std::uint32_t sent = (i > 0 && commands_[i - 1].d == c.d) ? 0 : c.d;
        const std::uint32_t dSym = dSymbol(sent), mSym = mSymbol(c.m), lSym = lSymbol(c.l);
        lmd.write(sent - static_cast<std::uint32_t>(kDBase[dSym]), kDExtraBits[dSym]);
        encodeSymbol(lmd, dTable[dSym], ds);
        lmd.write(c.m - static_cast<std::uint32_t>(kMBase[mSym]), kMExtraBits[mSym]);
        encodeSymbol(lmd, mTable[mSym], ms);
        lmd.write(c.l - static_cast<std::uint32_t>(kLBase[lSym]), kLExtraBits[lSym]);
        encodeSymbol(lmd, lTable[lSym], ls);
    }
    const int lmdBits = lmd.finish();
    const std::size_t lmdPayloadBytes = lmd.size();

    // Overflow is checked only after all three parts are written; out_ has not moved, so the
    // partial block never joins the stream.
    if (table.overflowed() || lit.overflowed() || lmd.overflowed()) {
        overflowed_ = true;
        return;
    }
    // a: literalCount in bits 0-19, literalPayloadBytes 20-39, commandCount 40-59, literalBits + 7
    // from 60; b: four 10-bit literal states, lmdPayloadBytes from 40, lmdBits + 7 from 60; c:
    // headerSize in the low 32 bits, then 10-bit L, M, D states.
    const std::uint64_t a =
        std::uint64_t{literalCount} | (std::uint64_t{literalPayloadBytes} << 20) |
        (std::uint64_t{commandCount} << 40) | (std::uint64_t(literalBits + 7) << 60);
    const std::uint64_t b = std::uint64_t{s[0]} | (std::uint64_t{s[1]} << 10) |
                            (std::uint64_t{s[2]} << 20) | (std::uint64_t{s[3]} << 30) |
                            (std::uint64_t{lmdPayloadBytes} << 40) |
                            (std::uint64_t(lmdBits + 7) << 60);
    const std::uint64_t c = std::uint64_t{headerSize} | (std::uint64_t{ls} << 32) |
                            (std::uint64_t{ms} << 42) | (std::uint64_t{ds} << 52);
    store32(block, kV2Magic);
    store32(block + 4, rawBytes_);
    store64(block + 8, a);
    store64(block + 16, b);
    store64(block + 24, c);
    out_ = lmdPayload + lmdPayloadBytes;

    literals_.clear();
    commands_.clear();
    rawBytes_ = 0;
}

std::size_t LzfseBlockWriter::finish() {
    flushBlock();
    if (overflowed_ || end_ - out_ < 4)
        return 0;
    store32(out_, kEndOfStreamMagic);
    out_ += 4;
    return static_cast<std::size_t>(out_ - begin_);
}

}  // namespace tolvane::wire::lzfse
