#pragma once

#include <cstdint>

namespace tolvane::wire {

// The compression algorithms of the control protocol, by the numbers peers use for them.
enum class Algorithm : std::uint32_t {
    lz4 = 0x100,     // LZ4 blocks in the "bv41"/"bv4-"/"bv4$" frame
    lz4Raw = 0x101,  // one bare LZ4 block
    zlib = 0x205,    // raw DEFLATE, no zlib header or checksum
    lzma = 0x306,    // one xz stream
    lzfse = 0x801,   // LZFSE stream
};

}  // namespace tolvane::wire
