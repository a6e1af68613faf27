/*
 * Maps wire format characters to PayloadType values and splits each type into an encoding and a
 * compression by arithmetic on its value. Values 0 to 5 are JSON and 6 to 11 are property lists,
 * and the value modulo six picks the compression.
 */
#include "wire/PayloadType.h"

#include <array>

namespace tolvane::wire {

namespace {

// A character's position is its PayloadType value; '$' at index 5, for example, is jsonLZFSE.
constexpr std::array<char, 12> kCharacters = {' ', '.', ':', '@', '#', '$',
                                              '/', ',', ';', '&', '*', '%'};

// Within each encoding the compressions come in the same order.
constexpr std::array<std::optional<Algorithm>, 6> kCompressions = {
    std::nullopt,   Algorithm::lzma,   Algorithm::zlib,
    Algorithm::lz4, Algorithm::lz4Raw, Algorithm::lzfse};

bool isFormat(PayloadType type) {
    const int v = static_cast<int>(type);
    return v >= 0 && v < 12;
}

}  // namespace

PayloadType payloadTypeFromCharacter(std::uint8_t character) {
    for (std::size_t i = 0; i < kCharacters.size(); ++i) {
        if (static_cast<std::uint8_t>(kCharacters[i]) == character) {
            return static_cast<PayloadType>(i);
        }
    }
    // Any byte that is not in the table gives none.
    return PayloadType::none;
}

std::optional<char> formatCharacter(PayloadType type) {
    if (!isFormat(type))
        return std::nullopt;
    return kCharacters[static_cast<std::size_t>(type)];
}

bool isPropertyList(PayloadType type) {
    return isFormat(type) && static_cast<int>(type) >= static_cast<int>(PayloadType::plist);
}

std::optional<Algorithm> compressionAlgorithm(PayloadType type) {
    if (!isFormat(type))
        return std::nullopt;
    // Example: plistLZ4 is 9, 9 % 6 = 3, which is lz4; index 0 gives no compression.
    return kCompressions[static_cast<std::size_t>(type) % 6];
}

PayloadType plainFormat(PayloadType type) {
    // none is not a property list, so it maps to json.
    return isPropertyList(type) ? PayloadType::plist : PayloadType::json;
}

}  // namespace tolvane::wire
