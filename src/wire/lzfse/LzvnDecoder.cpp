/*
 * Decodes one LZVN block: each opcode byte is looked up in kOps, a 256-entry table built at
 * compile time from classify, then its literals are copied from the payload and its match from
 * earlier output. Bounds are checked before every copy, and the block must end with the end opcode
 * exactly 8 bytes before the payload end, having produced exactly rawBytes bytes.
 */
#include "wire/lzfse/LzvnDecoder.h"

#include <cstring>

#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

namespace {

enum class Op : std::uint8_t {
    smallDistance,
    largeDistance,
    previousDistance,
    mediumDistance,
    longLiteral,
    shortLiteral,
    longMatch,
    shortMatch,
    end,
    nop,
    invalid,
};

// Low three bits 6 mean reuse the previous distance and 7 a 16-bit distance, so small distances
// keep their high bits at 0..5, below 1536. The values tested first override that pattern: 0x06 is
// end, not a repeat with no literals.
constexpr Op classify(unsigned op) {
    if (op == 0x06)
        return Op::end;
    if (op == 0x0E || op == 0x16)
        return Op::nop;
    if (op == 0x1E || op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E)
        return Op::invalid;
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF))
        return Op::invalid;
    if (op >= 0xA0 && op <= 0xBF)
        return Op::mediumDistance;
    if (op == 0xE0)
        return Op::longLiteral;
    if (op > 0xE0 && op <= 0xEF)
        return Op::shortLiteral;
    if (op == 0xF0)
        return Op::longMatch;
    if (op > 0xF0)
        return Op::shortMatch;
    switch (op & 7) {
        case 6:
            return Op::previousDistance;
        case 7:
            return Op::largeDistance;
        default:
            return Op::smallDistance;
    }
}

constexpr auto kOps = [] {
    std::array<Op, 256> ops{};
    for (unsigned i = 0; i < 256; ++i)
        ops[i] = classify(i);
    return ops;
}();

}  // namespace

BlockResult decodeLzvnBlock(const std::uint8_t* payload, std::size_t payloadSize,
                            std::size_t rawBytes, DecodeOutput& out) {
    const std::uint8_t* p = payload;
    const std::uint8_t* const end = payload + payloadSize;
    std::uint8_t* const dst = out.begin;
    std::size_t pos = out.pos;
    // pos indexes the whole output, so matches may reach back into earlier blocks; blockEnd is
    // where this block must stop.
    const std::size_t blockEnd = out.pos + rawBytes;
    std::size_t previousDistance = 0;  // unset at the start of every block

    while (p < end) {
        const unsigned op = *p;
        const std::size_t left = static_cast<std::size_t>(end - p);
        std::size_t literals = 0, match = 0, distance = 0, fixed = 1;
        switch (kOps[op]) {
            case Op::end:
                if (left != 8 || pos != blockEnd)
                    return BlockResult::malformed;
                out.pos = pos;
                return BlockResult::ok;
            case Op::nop:
                ++p;
                continue;
            case Op::invalid:
                return BlockResult::malformed;
            // Literals in bits 6-7, match length minus 3 in bits 3-5, distance high bits in 0-2
            // with the next byte below them. Example: 0x4A 0x10 gives 1 literal, match 4, distance
            // 2 * 256 + 16 = 528.
            case Op::smallDistance:
                if (left < 2)
                    return BlockResult::malformed;
                fixed = 2;
                literals = op >> 6;
                match = ((op >> 3) & 7) + 3;
                distance = (op & 7) * 256u + p[1];
                previousDistance = distance;
                break;
            case Op::largeDistance:
                if (left < 3)
                    return BlockResult::malformed;
                fixed = 3;
                literals = op >> 6;
                match = ((op >> 3) & 7) + 3;
                distance = load16(p + 1);
                previousDistance = distance;
                break;
            case Op::previousDistance:
                literals = op >> 6;
                match = ((op >> 3) & 7) + 3;
                distance = previousDistance;
                break;
            // The two bytes after the opcode hold a 14-bit distance above two low match bits, so
            // match reaches 7 * 4 + 3 + 3 = 34.
            case Op::mediumDistance: {
                if (left < 3)
                    return BlockResult::malformed;
                fixed = 3;
                const unsigned w = load16(p + 1);
                literals = (op >> 3) & 3;
                match = (op & 7) * 4u + (w & 3) + 3;
                distance = w >> 2;
                previousDistance = distance;
                break;
            }
            // Here and for long matches the extra byte is offset by 16, so these runs cover
            // 16..271 bytes.
            case Op::longLiteral:
                if (left < 2)
                    return BlockResult::malformed;
                fixed = 2;
                literals = p[1] + 16u;
                break;
            case Op::shortLiteral:
                literals = op & 15;
                break;
            case Op::longMatch:
                if (left < 2)
                    return BlockResult::malformed;
                fixed = 2;
                match = p[1] + 16u;
                distance = previousDistance;
                break;
            case Op::shortMatch:
                match = op & 15;
                distance = previousDistance;
                break;
        }
        // left is at least fixed here, because every case setting fixed above 1 checked it, so the
        // subtraction cannot wrap.
        if (literals > left - fixed)
            return BlockResult::malformed;
        if (literals + match > blockEnd - pos)
            return BlockResult::malformed;
        p += fixed;
        if (literals > 0) {
            std::memcpy(dst + pos, p, literals);
            p += literals;
            pos += literals;
        }
        if (match > 0) {
            // A zero distance also catches repeat codes used before any distance was set in this
            // block.
            if (distance == 0 || distance > pos)
                return BlockResult::malformed;
            std::uint8_t* d = dst + pos;
            const std::uint8_t* s = d - distance;
            // When source and destination overlap, the copy goes byte by byte so copied bytes feed
            // later ones: distance 1 and match 5 repeat one byte five times.
            if (distance >= match) {
                std::memcpy(d, s, match);
            } else {
                for (std::size_t i = 0; i < match; ++i)
                    d[i] = s[i];
            }
            pos += match;
        }
    }
    return BlockResult::malformed;  // ran out of payload before the end instruction
}

}  // namespace tolvane::wire::lzfse
