#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

// What a parse may produce, per format.
struct ParseLimits {
    std::uint32_t maxDistance;
    std::uint32_t hashedBytes;  // 3 or 4: the shortest match a candidate can give
    // A match this long is taken at once instead of waiting one byte for a longer one.
    std::uint32_t goodLength;
    // Matches of exactly hashedBytes are taken only below this distance (further ones cost
    // more than the literals they replace).
    std::uint32_t shortMatchMaxDistance;
};

// Remembers, for each hash of the next few bytes, the four latest positions that had it.
class HashMatchFinder {
  public:
    static constexpr int kMaxHashBits = 14;
    static constexpr int kWays = 4;

    // Small inputs get a smaller table: clearing the full one would cost more than the search.
    explicit HashMatchFinder(std::uint32_t inputSize)
        : hashBits_(
              std::clamp(inputSize <= 1 ? 1 : 33 - __builtin_clz(inputSize - 1), 8, kMaxHashBits)),
          buckets_(new Bucket[std::size_t{1} << hashBits_]) {
        for (std::size_t i = 0; i < (std::size_t{1} << hashBits_); ++i) {
            for (int w = 0; w < kWays; ++w) {
                buckets_[i].pos[w] = kEmpty;
                buckets_[i].value[w] = 0;
            }
        }
    }

    // Longest match for the bytes at pos among the remembered positions, then remembers pos.
    // Needs pos + 4 <= n.
    Match findAndInsert(const std::uint8_t* src, std::uint32_t pos, std::uint32_t n,
                        const ParseLimits& limits) {
        const std::uint32_t value = key(src + pos, limits);
        Bucket& b = buckets_[hash(value)];
        Match best;
        for (int w = 0; w < kWays; ++w) {
            if (b.value[w] != value)
                continue;
            const std::int64_t distance = std::int64_t{pos} - b.pos[w];
            if (distance <= 0 || distance > limits.maxDistance)
                continue;
            const std::uint32_t length =
                limits.hashedBytes + extend(src + pos + limits.hashedBytes,
                                            src + b.pos[w] + limits.hashedBytes, src + n);
            if (length > best.length)
                best = {length, static_cast<std::uint32_t>(distance)};
        }
        push(b, pos, value);
        if (best.length == limits.hashedBytes && best.distance >= limits.shortMatchMaxDistance) {
            best = {};
        }
        return best;
    }

    void insert(const std::uint8_t* src, std::uint32_t pos, const ParseLimits& limits) {
        const std::uint32_t value = key(src + pos, limits);
        push(buckets_[hash(value)], pos, value);
    }

  private:
    static constexpr std::int32_t kEmpty = INT32_MIN / 2;

    struct Bucket {
        std::int32_t pos[kWays];
        std::uint32_t value[kWays];
    };

    static std::uint32_t key(const std::uint8_t* p, const ParseLimits& limits) {
        const std::uint32_t v = load32(p);
        return limits.hashedBytes == 3 ? (v & 0xFFFFFF) : v;
    }
    std::uint32_t hash(std::uint32_t value) const {
        return (value * 2654435761u) >> (32 - hashBits_);
    }
    static void push(Bucket& b, std::uint32_t pos, std::uint32_t value) {
        // Spelled out: as a loop the compiler turns the shift into two memmove calls.
        static_assert(kWays == 4);
        const std::int32_t p0 = b.pos[0], p1 = b.pos[1], p2 = b.pos[2];
        const std::uint32_t v0 = b.value[0], v1 = b.value[1], v2 = b.value[2];
        b.pos[0] = static_cast<std::int32_t>(pos);
        b.pos[1] = p0;
        b.pos[2] = p1;
        b.pos[3] = p2;
        b.value[0] = value;
        b.value[1] = v0;
        b.value[2] = v1;
        b.value[3] = v2;
    }
    // Count of equal bytes from a and b, stopping at end (a < b never holds here: b is behind).
    static std::uint32_t extend(const std::uint8_t* a, const std::uint8_t* b,
                                const std::uint8_t* end) {
        const std::uint8_t* start = a;
        while (end - a >= 8) {
            const std::uint64_t x = load64(a) ^ load64(b);
            if (x != 0)
                return static_cast<std::uint32_t>(a - start) + (__builtin_ctzll(x) >> 3);
            a += 8;
            b += 8;
        }
        while (a < end && *a == *b) {
            ++a;
            ++b;
        }
        return static_cast<std::uint32_t>(a - start);
    }

    int hashBits_;
    std::unique_ptr<Bucket[]> buckets_;
};

// Lazy parse: a match found at one position is held back one byte in case the next position
// starts a longer one. Calls sink.match(literals, literalCount, length, distance) for each
// match and sink.literals(literals, count) once for the tail.
inline constexpr std::uint32_t kFullyInsertedMatch = 64;
inline constexpr std::uint32_t kInsertedEnds = 16;

template <class Sink>
void parseMatches(const std::uint8_t* src, std::uint32_t n, const ParseLimits& limits, Sink& sink) {
    HashMatchFinder finder(n);
    std::uint32_t anchor = 0;  // first byte not yet handed to the sink
    std::uint32_t pos = 0;
    const std::uint32_t searchEnd = n >= 4 ? n - 3 : 0;  // load32 must stay inside the input
    Match pending;
    std::uint32_t pendingPos = 0;

    auto take = [&](std::uint32_t at, Match m, std::uint32_t alreadyInserted) {
        sink.match(src + anchor, at - anchor, m.length, m.distance);
        const std::uint32_t end = at + m.length;
        // Inside a long match only its two ends are worth remembering: the middle repeats
        // what the table already holds, and skipping it keeps runs cheap.
        std::uint32_t stop = std::min(end, searchEnd);
        if (m.length > kFullyInsertedMatch) {
            const std::uint32_t headEnd = std::min(alreadyInserted + kInsertedEnds, stop);
            for (std::uint32_t p = alreadyInserted; p < headEnd; ++p)
                finder.insert(src, p, limits);
            alreadyInserted = std::max(headEnd, stop > kInsertedEnds ? stop - kInsertedEnds : 0);
        }
        for (std::uint32_t p = alreadyInserted; p < stop; ++p)
            finder.insert(src, p, limits);
        anchor = end;
        pos = end;
        pending = {};
    };

    while (pos < searchEnd) {
        const Match m = finder.findAndInsert(src, pos, n, limits);
        if (pending.length > 0) {
            if (m.length > pending.length) {
                pending = m;  // the held match's first byte becomes a literal
                pendingPos = pos;
                if (m.length >= limits.goodLength) {
                    take(pos, m, pos + 1);
                    continue;
                }
                ++pos;
                continue;
            }
            take(pendingPos, pending, pos + 1);
            continue;
        }
        if (m.length > 0) {
            if (m.length >= limits.goodLength) {
                take(pos, m, pos + 1);
                continue;
            }
            pending = m;
            pendingPos = pos;
        }
        ++pos;
    }
    if (pending.length > 0)
        take(pendingPos, pending, pos);
    if (anchor < n)
        sink.literals(src + anchor, n - anchor);
}

}  // namespace tolvane::wire::lzfse
