#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

// Reads an LZFSE bit stream from its end towards its start: the fields written last come out
// first. Never touches a byte outside [begin, end).
class BackwardBitReader {
  public:
    // `bits` (-7..0) is the count of used bits in the last byte, minus 8. False when the
    // stream is too short to hold that.
    bool init(const std::uint8_t* begin, const std::uint8_t* end, int bits) {
        begin_ = begin;
        ptr_ = end;
        accum_ = 0;
        count_ = 0;
        if (bits > 0 || bits < -7)
            return false;
        refill();
        if (count_ < -bits)
            return false;
        count_ += bits;  // drop the padding above the last written bit
        return true;
    }

    // Tops the window up to at least 56 bits while input remains.
    void refill() {
        if (ptr_ - begin_ >= 8) {
            const int bytes = (63 - count_) >> 3;
            if (bytes == 0)
                return;
            ptr_ -= bytes;
            const std::uint64_t word = load64(ptr_ + bytes - 8);
            accum_ = (accum_ << (8 * bytes)) | (word >> (64 - 8 * bytes));
            count_ += 8 * bytes;
            return;
        }
        while (count_ <= 55 && ptr_ > begin_) {
            --ptr_;
            accum_ = (accum_ << 8) | *ptr_;
            count_ += 8;
        }
    }

    int available() const { return count_; }

    // Caller guarantees n <= available() and n <= 32.
    std::uint32_t take(int n) {
        count_ -= n;
        return static_cast<std::uint32_t>((accum_ >> count_) & ((std::uint64_t{1} << n) - 1));
    }

    // Bits still unread, including those not yet loaded.
    std::size_t remainingBits() const {
        return static_cast<std::size_t>(ptr_ - begin_) * 8 + static_cast<std::size_t>(count_);
    }

  private:
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* ptr_ = nullptr;
    std::uint64_t accum_ = 0;
    int count_ = 0;
};

// Writes a little-endian bit sequence (first bit is bit 0 of byte 0) into a bounded buffer.
// Writing past the end sets overflowed() and drops the bytes.
class ForwardBitWriter {
  public:
    ForwardBitWriter(std::uint8_t* begin, std::uint8_t* end)
        : begin_(begin), ptr_(begin), end_(end) {}

    // value must fit in n bits; n <= 32.
    void write(std::uint32_t value, int n) {
        accum_ |= std::uint64_t{value} << count_;
        count_ += n;
        if (count_ >= 32)
            flushWholeBytes();
    }

    // Pads the last byte with zeros. Returns the count of bits of the last byte used minus 8
    // (-7..0), as the block header records it.
    int finish() {
        const int usedBits = count_;
        flushWholeBytes();
        if (count_ > 0) {
            putByte(static_cast<std::uint8_t>(accum_));
            accum_ = 0;
            count_ = 0;
        }
        return usedBits % 8 == 0 ? 0 : usedBits % 8 - 8;
    }

    std::size_t size() const { return static_cast<std::size_t>(ptr_ - begin_); }
    bool overflowed() const { return overflowed_; }

  private:
    void flushWholeBytes() {
        const int bytes = count_ >> 3;
        if (end_ - ptr_ >= 8) {
            store64(ptr_, accum_);
            ptr_ += bytes;
        } else {
            for (int i = 0; i < bytes; ++i)
                putByte(static_cast<std::uint8_t>(accum_ >> (8 * i)));
        }
        accum_ = bytes == 8 ? 0 : accum_ >> (8 * bytes);
        count_ &= 7;
    }
    void putByte(std::uint8_t b) {
        if (ptr_ == end_) {
            overflowed_ = true;
            return;
        }
        *ptr_++ = b;
    }

    std::uint8_t* begin_;
    std::uint8_t* ptr_;
    std::uint8_t* end_;
    std::uint64_t accum_ = 0;
    int count_ = 0;
    bool overflowed_ = false;
};

}  // namespace tolvane::wire::lzfse
