/*
 * Hashes a MediaKey so that equal keys hash alike. The variant's case index is mixed in first,
 * then that case's own fields, one at a time, into a running seed. Doubles have -0 folded onto 0
 * before their bits are hashed.
 */
#include "model/MediaKey.h"

#include <bit>
#include <cstdint>

namespace tolvane::model {
namespace {

// Boost-style combination; enough spread for the handful of keys one composition holds.
void combine(std::size_t& seed, std::size_t value) {
    // Each call folds the new value into everything mixed so far, so the order of the calls
    // changes the result.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashDouble(double d) {
    if (d == 0) {
        // -0 == 0 is true, so this replaces the bits of -0 with those of +0.
        d = 0;  // -0 and 0 are equal keys and must hash alike
    }
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(d));
}

std::size_t hashText(const std::string& s) {
    return std::hash<std::string>{}(s);
}

}  // namespace

std::size_t MediaKey::hash() const noexcept {
    std::size_t seed = 0;
    // Mixing the case index first makes an ImageFile and a VideoCapture with the same text hash
    // differently.
    combine(seed, value.index());
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, ImageFile>) {
                combine(seed, hashText(k.name.rawValue));
            } else if constexpr (std::is_same_v<K, VideoFile>) {
                combine(seed, hashText(k.name.rawValue));
                combine(seed, hashDouble(k.trimTimeIn));
                combine(seed, hashDouble(k.trimTimeOut));
            } else if constexpr (std::is_same_v<K, VideoNDI>) {
                combine(seed, hashText(k.streamName));
                // The flag counts as 0 or 1.
                combine(seed, k.lowBandwidth ? 1 : 0);
            } else if constexpr (std::is_same_v<K, VideoCapture>) {
                combine(seed, hashText(k.device));
            } else {
                // Only VideoStream is left here, so its url is the whole key.
                combine(seed, hashText(k.url));
            }
        },
        value);
    return seed;
}

}  // namespace tolvane::model
