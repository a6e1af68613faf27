#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane::wire::lzfse {

// The destination of a whole-stream decode: earlier blocks' output stays in place because
// matches may reach back into it.
struct DecodeOutput {
    std::uint8_t* begin;
    std::size_t capacity;
    std::size_t pos;  // bytes decoded so far
};

enum class BlockResult { ok, malformed };

}  // namespace tolvane::wire::lzfse
