#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wire/lzfse/LzfseFormat.h"

namespace tolvane::wire::lzfse {

// Reads an LZFSE bit stream from its end towards its start: the fields written last come out
// first. Works on an 8-byte window whose top bits are consumed first; never touches a byte
// outside [begin, end).
class BackwardBitReader {
  public:
    // `bits` (-7..0) is the count of used bits in the last byte, minus 8. False when the
    // stream is too short to hold that.
    bool init(const std::uint8_t* begin, const std::uint8_t* end, int bits) {
        if (bits > 0 || bits < -7)
            return false;
        const auto size = static_cast<std::size_t>(end - begin);
        if (size * 8 < static_cast<std::size_t>(-bits))
            return false;
        begin_ = begin;
        unread_ = 64 + bits;  // the zero padding above the last written bit is skipped
        if (size >= 8) {
            window_ = end - 8;
            missingBits_ = 0;
            word_ = load64(window_);
            below_ = window_ - begin_ >= 8 ? load64(window_ - 8) : 0;
        } else {
            // Too short for a window: place the bytes at its top, zeros below, and never
            // move it. (No pointer into this object, so it can live in registers.)
            window_ = begin;
            missingBits_ = static_cast<int>(8 * (8 - size));
            word_ = 0;
            for (std::size_t i = 0; i < size; ++i) {
                word_ |= std::uint64_t{begin[i]} << (8 * (8 - size + i));
            }
        }
        return true;
    }

    // Moves the window down so at most 7 of its bits are used, as far as the stream allows.
    void refill() {
        const std::ptrdiff_t room = window_ - begin_;
        const int used = 64 - unread_;
        if (room >= 8) {
            // The usual case: at most 8 bytes are used up, and there are that many below.
            window_ -= used >> 3;
            unread_ = 64 - (used & 7);
        } else {
            if (room <= 0)
                return;
            const std::ptrdiff_t step = std::min<std::ptrdiff_t>(used >> 3, room);
            window_ -= step;
            unread_ += static_cast<int>(8 * step);
        }
        word_ = load64(window_);
        below_ = window_ - begin_ >= 8 ? load64(window_ - 8) : 0;
    }

    // True while two windows' worth of stream lie below the window: then refillFast() may
    // be used, and leaves at least 57 bits.
    bool roomyRefill() const { return window_ - begin_ >= 16; }
    // Shifts in the bytes below from a word loaded ahead of time, so the refill does not wait
    // for a load that depends on how many bits were just used.
    void refillFast() {
        const int used = 64 - unread_;  // at most 63 here
        const int bytes = used >> 3;
        window_ -= bytes;
        unread_ = 64 - (used & 7);
        word_ = ((word_ << (4 * bytes)) << (4 * bytes)) | ((below_ >> 1) >> (63 - 8 * bytes));
        below_ = load64(window_ - 8);
    }

    // Stream bits left in the window.
    int available() const { return unread_ - missingBits_; }

    // Caller guarantees n <= available(), n <= 32 and mask == 2^n - 1.
    std::uint32_t take(int n, std::uint32_t mask) {
        unread_ -= n;
        // unread_ is 64 only after taking nothing from an untouched window (mask 0); the
        // & 63 keeps that shift defined and costs nothing where shifts mask their count.
        return static_cast<std::uint32_t>(word_ >> (unread_ & 63)) & mask;
    }
    std::uint32_t take(int n) {
        return take(n, static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1));
    }

    // Four fields in a row; the positions are summed as a tree rather than one after another,
    // which shortens the chain the four reads wait on. Caller guarantees the total fits.
    void takeFour(const int (&n)[4], const std::uint32_t (&mask)[4], std::uint32_t (&out)[4]) {
        const int u0 = unread_ - n[0];
        const int n01 = n[0] + n[1];
        const int u1 = unread_ - n01;
        const int u2 = u1 - n[2];
        const int u3 = unread_ - (n01 + (n[2] + n[3]));
        out[0] = static_cast<std::uint32_t>(word_ >> (u0 & 63)) & mask[0];
        out[1] = static_cast<std::uint32_t>(word_ >> (u1 & 63)) & mask[1];
        out[2] = static_cast<std::uint32_t>(word_ >> (u2 & 63)) & mask[2];
        out[3] = static_cast<std::uint32_t>(word_ >> (u3 & 63)) & mask[3];
        unread_ = u3;
    }

  private:
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* window_ = nullptr;  // lowest byte of the window
    std::uint64_t word_ = 0;
    std::uint64_t below_ = 0;  // the 8 bytes under the window, when there are that many
    int unread_ = 0;           // window bits not yet used, counted from the bottom
    int missingBits_ = 0;      // window bits below the stream start (short streams only)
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
