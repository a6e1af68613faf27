#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "wire/Bytes.h"

namespace tolvane::wire {

// The output of a decoder that learns its size as it goes: it starts at a given capacity and
// doubles whenever the decoder needs more room, never beyond a limit. Each byte is decoded
// once; growing copies what is already decoded, which costs far less than decoding it again.
class GrowingBuffer {
  public:
    GrowingBuffer(std::size_t initialCapacity, std::size_t limit)
        : limit_(limit), buffer_(initialCapacity < limit ? initialCapacity : limit) {}

    std::uint8_t* data() { return buffer_.data(); }
    std::size_t capacity() const { return buffer_.size(); }

    // At least `total` bytes of room in all, doubling as often as needed; false when `total` is
    // beyond the limit (the output is too large).
    bool reserve(std::size_t total) {
        if (total <= buffer_.size())
            return true;
        if (total > limit_)
            return false;
        std::size_t grown = buffer_.empty() ? 1 : buffer_.size();
        while (grown < total)
            grown = grown > limit_ / 2 ? limit_ : grown * 2;
        buffer_.resize(grown);
        return true;
    }

    // The first `size` bytes, as the result.
    Bytes finish(std::size_t size) && {
        buffer_.resize(size);
        return std::move(buffer_);
    }

  private:
    std::size_t limit_;
    Bytes buffer_;
};

// A caller's fixed buffer seen through the same interface: it never grows.
class FixedBuffer {
  public:
    explicit FixedBuffer(MutableByteView dst) : dst_(dst) {}
    std::uint8_t* data() { return dst_.data(); }
    std::size_t capacity() const { return dst_.size(); }
    bool reserve(std::size_t total) const { return total <= dst_.size(); }

  private:
    MutableByteView dst_;
};

// How a decode that asks for room block by block ended.
enum class BlockDecodeEnd { decoded, malformed, noRoom };

// The whole-buffer report of it: the decoded size, the buffer's size when the output did not
// fit, 0 for malformed input.
inline std::size_t bufferDecodeResult(BlockDecodeEnd end, std::size_t decoded,
                                      std::size_t capacity) {
    switch (end) {
        case BlockDecodeEnd::decoded:
            return decoded;
        case BlockDecodeEnd::noRoom:
            return capacity;
        case BlockDecodeEnd::malformed:
            break;
    }
    return 0;
}

// The growing report of it: the decoded size, or none.
inline std::optional<std::size_t> growingDecodeResult(BlockDecodeEnd end, std::size_t decoded) {
    if (end != BlockDecodeEnd::decoded)
        return std::nullopt;
    return decoded;
}

}  // namespace tolvane::wire
