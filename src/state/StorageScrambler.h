#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tolvane::state {

// The keystream that makes the player's files unreadable at a glance. It is obfuscation, not
// protection: the parameters are in this program and the player-state seed comes from machine
// values that any local user can read, so nothing secret may ever be stored through it. It is
// kept because files that earlier runs wrote must keep reading back.
struct ScramblerParameters {
    std::uint32_t additiveStart = 0;
    std::uint32_t multiplicativeStart = 0;
    std::uint32_t addend = 0;
    std::uint32_t multiplier = 0;
};

// XORs each byte with the low byte of (a + m), then steps m *= multiplier, a += addend (all
// modulo 2^32). The key stream does not depend on the data, so the same call scrambles and
// unscrambles.
void storageScrambler(std::span<std::uint8_t> bytes, const ScramblerParameters& parameters);

// Player-state files: the registers start from the machine seed pair (plain sum in the low
// half, weighted sum in the high half).
ScramblerParameters playerStateScramblerParameters(std::uint32_t storageScramblerSeed);

// The host-preference mirror file: fixed everywhere, so the file name alone binds it to the
// machine.
ScramblerParameters hostPreferencesScramblerParameters();

// The seed pair of an identity text: the plain byte sum in the low 16 bits and the sum of
// byte × position in the high 16 bits, both from fixed starting values and wrapping at 16 bits.
std::uint32_t storageScramblerSeed(std::string_view identityText);

// The text the seed pair is taken from when the machine has no identity string.
std::string_view fallbackIdentityText();

}  // namespace tolvane::state
