/*
 * Pins the payload type table. Each of the twelve types must have its numeric value in row order,
 * map to and from its format character, report whether it is a property list and which compression
 * algorithm it uses, and name json or plist as its plain format. A second test checks that every
 * other byte maps to none, and that none has no character and no algorithm and is not a property
 * list.
 */
#include <gtest/gtest.h>

#include "wire/PayloadType.h"

namespace tolvane::wire {
namespace {

TEST(PayloadType, TableOfCharactersEncodingsAndAlgorithms) {
    struct Row {
        PayloadType type;
        char character;
        bool propertyList;
        std::optional<Algorithm> algorithm;
    };
    const Row rows[] = {
        {PayloadType::json, ' ', false, std::nullopt},
        {PayloadType::jsonLZMA, '.', false, Algorithm::lzma},
        {PayloadType::jsonZlib, ':', false, Algorithm::zlib},
        {PayloadType::jsonLZ4, '@', false, Algorithm::lz4},
        {PayloadType::jsonLZ4Raw, '#', false, Algorithm::lz4Raw},
        {PayloadType::jsonLZFSE, '$', false, Algorithm::lzfse},
        {PayloadType::plist, '/', true, std::nullopt},
        {PayloadType::plistLZMA, ',', true, Algorithm::lzma},
        {PayloadType::plistZlib, ';', true, Algorithm::zlib},
        {PayloadType::plistLZ4, '&', true, Algorithm::lz4},
        {PayloadType::plistLZ4Raw, '*', true, Algorithm::lz4Raw},
        {PayloadType::plistLZFSE, '%', true, Algorithm::lzfse},
    };
    int value = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.character);
        // Enumerator values run from 0 to 11 in row order, so reordering the enum fails here.
        EXPECT_EQ(static_cast<int>(row.type), value++);
        EXPECT_EQ(payloadTypeFromCharacter(static_cast<std::uint8_t>(row.character)), row.type);
        EXPECT_EQ(formatCharacter(row.type), row.character);
        EXPECT_EQ(isPropertyList(row.type), row.propertyList);
        EXPECT_EQ(compressionAlgorithm(row.type), row.algorithm);
        // Each compressed type reduces to the uncompressed type of its own encoding.
        EXPECT_EQ(plainFormat(row.type), row.propertyList ? PayloadType::plist : PayloadType::json);
    }
    // The algorithm enumerators carry fixed numeric values, checked one by one.
    EXPECT_EQ(static_cast<std::uint32_t>(Algorithm::lzma), 0x306u);
    EXPECT_EQ(static_cast<std::uint32_t>(Algorithm::zlib), 0x205u);
    EXPECT_EQ(static_cast<std::uint32_t>(Algorithm::lz4), 0x100u);
    EXPECT_EQ(static_cast<std::uint32_t>(Algorithm::lz4Raw), 0x101u);
    EXPECT_EQ(static_cast<std::uint32_t>(Algorithm::lzfse), 0x801u);
}

TEST(PayloadType, EveryOtherByteIsNone) {
    // The twelve characters from the table above, skipped so that only unknown bytes are checked.
    const std::string known = " .:@#$/,;&*%";
    for (int c = 0; c < 256; ++c) {
        if (known.find(static_cast<char>(c)) != std::string::npos)
            continue;
        EXPECT_EQ(payloadTypeFromCharacter(static_cast<std::uint8_t>(c)), PayloadType::none) << c;
    }
    EXPECT_EQ(formatCharacter(PayloadType::none), std::nullopt);
    EXPECT_EQ(compressionAlgorithm(PayloadType::none), std::nullopt);
    EXPECT_FALSE(isPropertyList(PayloadType::none));
}

}  // namespace
}  // namespace tolvane::wire
