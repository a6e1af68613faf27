#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/lzfse/DecodeOutput.h"

namespace tolvane::wire::lzfse {

// Decodes the instructions of one LZVN block, which must produce exactly `rawBytes` bytes
// (the caller has checked they fit in the output) and end with the end instruction at the end
// of the payload.
BlockResult decodeLzvnBlock(const std::uint8_t* payload, std::size_t payloadSize,
                            std::size_t rawBytes, DecodeOutput& out);

}  // namespace tolvane::wire::lzfse
