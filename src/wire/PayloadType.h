#pragma once

#include <cstdint>
#include <optional>

#include "wire/compression/Algorithm.h"

namespace tolvane::wire {

// The twelve payload formats of a control message: an encoding (JSON or binary property list)
// and an optional compression, named on the wire by one format character. `none` stands for
// a character that names no format.
enum class PayloadType : int {
    json = 0,
    jsonLZMA = 1,
    jsonZlib = 2,
    jsonLZ4 = 3,
    jsonLZ4Raw = 4,
    jsonLZFSE = 5,
    plist = 6,
    plistLZMA = 7,
    plistZlib = 8,
    plistLZ4 = 9,
    plistLZ4Raw = 10,
    plistLZFSE = 11,
    none = 12,
};

PayloadType payloadTypeFromCharacter(std::uint8_t character);

// The format character; none for `none`.
std::optional<char> formatCharacter(PayloadType type);

// True for the six property-list formats.
bool isPropertyList(PayloadType type);

// The compression of a format; none for the plain formats and for `none`.
std::optional<Algorithm> compressionAlgorithm(PayloadType type);

// The uncompressed format of the same encoding: `json` or `plist`.
PayloadType plainFormat(PayloadType type);

}  // namespace tolvane::wire
