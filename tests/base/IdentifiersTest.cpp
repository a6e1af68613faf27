#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "base/HexString.h"
#include "base/IdentifierAlphabet.h"
#include "base/PlayerProfile.h"
#include "base/RandomIdentifier.h"
#include "base/UrlCacheKey.h"

namespace tolvane::base {
namespace {

TEST(RandomIdentifier, LengthAndAlphabet) {
    EXPECT_EQ(randomIdentifier(0), "");
    for (int i = 0; i < 200; ++i) {
        auto id = randomIdentifier(7);
        ASSERT_EQ(id.size(), 7u);
        EXPECT_EQ(id.find_first_not_of(identifierAlphabet), std::string::npos) << id;
        EXPECT_EQ(id.find_first_of("0IOl"), std::string::npos) << id;
    }
    EXPECT_EQ(randomIdentifier(300).size(), 300u);  // more than one refill of the byte pool
}

TEST(RandomIdentifier, RejectionDrawMapsBytesExactlyAsDescribed) {
    // Bytes whose product with 58 has a low byte below 24 are skipped; the others map to the
    // high byte of the product.
    std::vector<std::uint8_t> bytes = {0, 5, 4, 255, 9, 141};
    std::size_t next = 0;
    auto source = [&]() -> std::uint8_t { return bytes[next++]; };
    // 0*58=0 reject; 5*58=290 (low 34) -> 1 '2'; 4*58=232 -> 0 '1'; 255*58=14790 (low 198)
    // -> 57 'z'; 9*58=522 (low 10) reject; 141*58=8178 (low 242) -> 31 'Y'.
    EXPECT_EQ(randomIdentifier(4, source), "21zY");
    EXPECT_EQ(next, bytes.size());
}

TEST(RandomIdentifier, EveryAcceptedByteValueHitsEachCharacterEquallyOften) {
    std::map<char, int> hits;
    for (int b = 0; b < 256; ++b) {
        auto value = static_cast<std::uint8_t>(b);
        bool used = false;
        auto id = randomIdentifier(1, [&]() -> std::uint8_t {
            if (used) {
                return 5;  // an accepted byte, so a rejected draw ends at once
            }
            used = true;
            return value;
        });
        if ((static_cast<unsigned>(b) * 58 & 0xff) >= 24) {
            hits[id[0]]++;
        }
    }
    ASSERT_EQ(hits.size(), 58u);
    for (const auto& [c, n] : hits) {
        EXPECT_EQ(n, 4) << c;  // 232 accepted bytes over 58 characters
    }
}

TEST(UrlCacheKey, KnownKeys) {
    EXPECT_EQ(urlCacheKey("abc"), "5D95Eyw");
    EXPECT_EQ(urlCacheKey(""), "1111111");
    auto key = urlCacheKey("http://192.168.1.2:8080/media/" + std::string(5000, 'x') + "\xff");
    EXPECT_EQ(key.size(), 7u);
    EXPECT_EQ(key.find_first_not_of(identifierAlphabet), std::string::npos);
    EXPECT_NE(urlCacheKey("abd"), urlCacheKey("abc"));
}

TEST(HexString, LowercaseHighNibbleFirst) {
    const std::array<std::uint8_t, 3> bytes = {0x00, 0xff, 0x1a};
    EXPECT_EQ(hexString(bytes), "00ff1a");
    EXPECT_EQ(hexString(std::string_view("\x01\xAB", 2)), "01ab");
    EXPECT_EQ(hexString(std::string_view()), "");
}

TEST(PlayerProfile, CurrentIsMacPlayer) {
    EXPECT_EQ(currentPlayerProfile(), PlayerProfile::macPlayer);
    EXPECT_EQ(rawValue(currentPlayerProfile()), "macPlayer");
}

}  // namespace
}  // namespace tolvane::base
