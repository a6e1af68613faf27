#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "wire/Bytes.h"
#include "wire/compression/BufferCodec.h"

namespace tolvane::wire::fuzzing {

// Decodes the input with one algorithm into a buffer whose size the first two bytes choose
// (up to 64 KiB), so that both the "does not fit" and the malformed-input paths are explored.
inline int decodeWithChosenCapacity(const std::uint8_t* data, std::size_t size,
                                    Algorithm algorithm) {
    if (size < 2)
        return 0;
    const std::size_t capacity = 1 + ((std::size_t{data[0]} << 8) | data[1]);
    Bytes out(capacity);
    const std::size_t decoded = decodeBuffer(out, ByteView(data + 2, size - 2), algorithm);
    if (decoded > capacity)
        std::abort();
    return 0;
}

}  // namespace tolvane::wire::fuzzing
