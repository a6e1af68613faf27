/*
 * Exercises the storage scrambler, which combines bytes in place with a key stream drawn only from
 * its parameters. Applying it twice restores the input. Different seeds or uses give different
 * output. The seed is derived from a text's bytes, and the player-state registers are taken from
 * the two seed halves.
 */
#include "state/StorageScrambler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::state {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(StorageScrambler, TwoPassesRestoreAnyLength) {
    const ScramblerParameters params = playerStateScramblerParameters(0x12345678);
    for (std::size_t length : {0u, 1u, 2u, 17u, 4096u}) {
        std::vector<std::uint8_t> original(length);
        for (std::size_t i = 0; i < length; ++i) {
            // i * 31 + 7 wraps mod 256, so the bytes vary across long inputs.
            original[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        auto bytes = original;
        storageScrambler(bytes, params);
        // A change is asserted only above 8 bytes; round-trip equality is checked at every length,
        // including 0.
        if (length > 8) {
            EXPECT_NE(bytes, original) << length;
        }
        storageScrambler(bytes, params);
        EXPECT_EQ(bytes, original) << length;
    }
}

TEST(StorageScrambler, KeyStreamStartsWithSumOfRegistersAndIgnoresData) {
    // From the comment below, the first two values are a and m. Key byte 0 is the low byte of
    // 0x1234 + 0xff80 = 0x111b4, which is 0xb4. After one step a is 0x123b and m is 0x2fe80,
    // giving low byte 0xbb.
    const ScramblerParameters params{0x1234, 0xff80, 7, 3};
    std::vector<std::uint8_t> zeros(4, 0);
    storageScrambler(zeros, params);
    // Key byte i is the low byte of a + m after i steps.
    EXPECT_EQ(zeros[0], static_cast<std::uint8_t>((0x1234 + 0xff80) & 0xff));
    EXPECT_EQ(zeros[1], static_cast<std::uint8_t>((0x1234 + 7 + 0xff80 * 3) & 0xff));

    // All-ones input comes out as the complement of the key bytes, which shows the data is
    // combined with the stream and never fed back into it.
    std::vector<std::uint8_t> ones(4, 0xff);
    storageScrambler(ones, params);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ones[i], static_cast<std::uint8_t>(~zeros[i]));
    }
}

TEST(StorageScrambler, UsesDiffer) {
    auto a = bytesOf("{\"seqrealm\":12}");
    auto b = a;
    storageScrambler(a, playerStateScramblerParameters(storageScramblerSeed("x")));
    storageScrambler(b, hostPreferencesScramblerParameters());
    EXPECT_NE(a, b);
}

// The low 16 bits sum the bytes and the high 16 bits sum each byte times its index, starting at 0.
// Both start from the seed of the empty text and wrap mod 65536. For "abc" the plain sum adds 97 +
// 98 + 99 = 294 and the weighted sum adds 98 + 198 = 296.
TEST(StorageScramblerSeed, PlainSumLowWeightedSumHighBothWrapping) {
    const std::uint32_t empty = storageScramblerSeed("");
    const std::uint16_t plainStart = empty & 0xffff;
    const std::uint16_t weightedStart = empty >> 16;

    const std::uint32_t abc = storageScramblerSeed("abc");
    EXPECT_EQ(abc & 0xffff, static_cast<std::uint16_t>(plainStart + 'a' + 'b' + 'c'));
    EXPECT_EQ(abc >> 16, static_cast<std::uint16_t>(weightedStart + 'b' * 1 + 'c' * 2));

    // 300 bytes of 0xff add up past 65535 and wrap.
    const std::string many(300, '\xff');
    const std::uint32_t wrapped = storageScramblerSeed(many);
    EXPECT_EQ(wrapped & 0xffff, static_cast<std::uint16_t>(plainStart + 300 * 255));
    std::uint16_t weighted = weightedStart;
    for (std::uint16_t p = 0; p < 300; ++p) {
        weighted = static_cast<std::uint16_t>(weighted + static_cast<std::uint16_t>(255 * p));
    }
    EXPECT_EQ(wrapped >> 16, weighted);
}

TEST(StorageScramblerSeed, PlayerStateRegistersComeFromTheSeedHalves) {
    // Seed 0xabcd1234 splits into an additive start of 0x1234 from the low half and a
    // multiplicative start of 0xabcd from the high half.
    const auto p = playerStateScramblerParameters(0xabcd1234);
    EXPECT_EQ(p.additiveStart, 0x1234u);
    EXPECT_EQ(p.multiplicativeStart, 0xabcdu);
}

}  // namespace
}  // namespace tolvane::state
