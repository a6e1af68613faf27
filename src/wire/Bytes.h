#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tolvane::wire {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using MutableByteView = std::span<std::uint8_t>;

}  // namespace tolvane::wire
