/*
 * Generates the byte keystream for the player's files from two registers and derives their
 * starting values. Player-state files start from a seed taken from an identity text, and the
 * host-preference file starts from fixed values. Files read back only while these constants stay
 * the same.
 */
#include "state/StorageScrambler.h"

#include <string_view>

namespace tolvane::state {

namespace {
// Parameters of this installation's files; changing any of them makes existing files
// unreadable.
constexpr std::uint16_t kPlainSumStart = 0x2c5b;
constexpr std::uint16_t kWeightedSumStart = 0x71e3;
constexpr std::string_view kFallbackIdentityText = "40503";

constexpr std::uint32_t kPlayerStateAddend = 0x3c6ef35f;
constexpr std::uint32_t kPlayerStateMultiplier = 0x0019660d;

constexpr std::uint32_t kPreferencesAdditiveStart = 0x5a17;
constexpr std::uint32_t kPreferencesMultiplicativeStart = 0x93c5;
constexpr std::uint32_t kPreferencesAddend = 0x6b43a9b5;
constexpr std::uint32_t kPreferencesMultiplier = 0x41c64e6d;
}  // namespace

void storageScrambler(std::span<std::uint8_t> bytes, const ScramblerParameters& p) {
    std::uint32_t a = p.additiveStart;
    std::uint32_t m = p.multiplicativeStart;
    // Each byte takes the low byte of the register sum before stepping, so the first byte uses the
    // starting values; the unsigned arithmetic wraps modulo 2^32.
    for (auto& byte : bytes) {
        byte ^= static_cast<std::uint8_t>((a + m) & 0xff);
        m *= p.multiplier;
        a += p.addend;
    }
}

ScramblerParameters playerStateScramblerParameters(std::uint32_t seed) {
    // Splits the seed: its low 16 bits start the additive register, and its high 16 bits start the
    // multiplicative one.
    return {seed & 0xffff, seed >> 16, kPlayerStateAddend, kPlayerStateMultiplier};
}

ScramblerParameters hostPreferencesScramblerParameters() {
    return {kPreferencesAdditiveStart, kPreferencesMultiplicativeStart, kPreferencesAddend,
            kPreferencesMultiplier};
}

std::uint32_t storageScramblerSeed(std::string_view identityText) {
    std::uint16_t plain = kPlainSumStart;
    std::uint16_t weighted = kWeightedSumStart;
    // The first byte has position 0 and adds nothing to the weighted sum, so a one-character text
    // leaves the weighted start unchanged.
    std::uint16_t position = 0;
    for (char c : identityText) {
        const auto b = static_cast<std::uint8_t>(c);
        plain = static_cast<std::uint16_t>(plain + b);
        weighted = static_cast<std::uint16_t>(weighted + static_cast<std::uint16_t>(b * position));
        ++position;
    }
    return (static_cast<std::uint32_t>(weighted) << 16) | plain;
}

std::string_view fallbackIdentityText() {
    return kFallbackIdentityText;
}

}  // namespace tolvane::state
