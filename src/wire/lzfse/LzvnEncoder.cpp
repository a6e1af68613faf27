/*
 * Produces an LZVN payload: parseMatches reports literal runs and matches to LzvnWriter, which
 * chooses opcodes the decoder accepts and tracks the last distance so repeats need no distance
 * bytes; end appends the terminator.
 */
#include "wire/lzfse/LzvnEncoder.h"

#include <algorithm>

#include "wire/lzfse/MatchFinder.h"

namespace tolvane::wire::lzfse {

namespace {

// maxDistance is the largest value the 16-bit distance form can carry.
constexpr ParseLimits kLzvnLimits{
    .maxDistance = 65535,
    .hashedBytes = 3,
    .goodLength = 40,
    .shortMatchMaxDistance = 1536,  // a 3-byte match further away needs a 3-byte opcode
};

class LzvnWriter {
  public:
    explicit LzvnWriter(Bytes& out) : out_(out) {}

    void match(const std::uint8_t* lits, std::uint32_t l, std::uint32_t m, std::uint32_t d) {
        // Literals that do not fit in the match opcode go first on their own.
        while (l > 15) {
            const std::uint32_t n = std::min<std::uint32_t>(l, 271);
            out_.push_back(0xE0);
            out_.push_back(static_cast<std::uint8_t>(n - 16));
            append(lits, n);
            lits += n;
            l -= n;
        }
        if (l >= 4) {
            out_.push_back(static_cast<std::uint8_t>(0xE0 | l));
            append(lits, l);
            lits += l;
            l = 0;
        }
        // The opcode carries up to 3 literals and a first part of the match.
        std::uint32_t x = std::min(m, 10 - 2 * l);
        std::uint32_t rest = m - x;
        const auto lBits = static_cast<std::uint8_t>(l << 6);
        if (d == previousDistance_) {
            // With no literals the repeat form would be 0x06 plus a length field, colliding with
            // the end, nop and invalid opcodes, so a short match opcode is used instead.
            if (l == 0) {
                out_.push_back(static_cast<std::uint8_t>(0xF0 + x));
            } else {
                out_.push_back(static_cast<std::uint8_t>(lBits | ((x - 3) << 3) | 6));
            }
        } else if (d < 1536) {
            out_.push_back(static_cast<std::uint8_t>(lBits | ((x - 3) << 3) | (d >> 8)));
            out_.push_back(static_cast<std::uint8_t>(d));
        } else if (d >= 16384 || rest == 0 || x + rest > 34) {
            out_.push_back(static_cast<std::uint8_t>(lBits | ((x - 3) << 3) | 7));
            out_.push_back(static_cast<std::uint8_t>(d));
            out_.push_back(static_cast<std::uint8_t>(d >> 8));
        } else {
            // The medium form holds matches up to 34 bytes in one go.
            const std::uint32_t whole = x + rest - 3;
            const std::uint32_t w = (d << 2) | (whole & 3);
            out_.push_back(static_cast<std::uint8_t>(0xA0 | (l << 3) | (whole >> 2)));
            out_.push_back(static_cast<std::uint8_t>(w));
            out_.push_back(static_cast<std::uint8_t>(w >> 8));
            rest = 0;
        }
        append(lits, l);
        previousDistance_ = d;
        // The rest of the match reuses the distance just set, through long and short match opcodes
        // of at most 271 bytes each.
        while (rest > 15) {
            const std::uint32_t n = std::min<std::uint32_t>(rest, 271);
            out_.push_back(0xF0);
            out_.push_back(static_cast<std::uint8_t>(n - 16));
            rest -= n;
        }
        if (rest > 0)
            out_.push_back(static_cast<std::uint8_t>(0xF0 + rest));
    }

    void literals(const std::uint8_t* lits, std::uint32_t l) {
        while (l > 15) {
            const std::uint32_t n = std::min<std::uint32_t>(l, 271);
            out_.push_back(0xE0);
            out_.push_back(static_cast<std::uint8_t>(n - 16));
            append(lits, n);
            lits += n;
            l -= n;
        }
        if (l > 0) {
            out_.push_back(static_cast<std::uint8_t>(0xE0 | l));
            append(lits, l);
        }
    }

    // Seven zero bytes follow the end opcode because the decoder accepts it only with exactly 8
    // bytes left.
    void end() {
        out_.push_back(0x06);
        out_.insert(out_.end(), 7, 0);
    }

  private:
    void append(const std::uint8_t* p, std::uint32_t n) { out_.insert(out_.end(), p, p + n); }

    Bytes& out_;
    std::uint32_t previousDistance_ = 0;
};

}  // namespace

Bytes encodeLzvnPayload(ByteView src) {
    Bytes out;
    out.reserve(src.size() + src.size() / 8 + 16);
    LzvnWriter writer(out);
    parseMatches(src.data(), static_cast<std::uint32_t>(src.size()), kLzvnLimits, writer);
    writer.end();
    return out;
}

}  // namespace tolvane::wire::lzfse
