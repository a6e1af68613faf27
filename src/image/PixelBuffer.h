#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane::image {

// Packed CPU pixel layouts a source image can come in. Rows are stored top row first, as
// decoders deliver them.
enum class PixelFormat : std::uint8_t {
    bgra8,    // 8-bit B, G, R, A
    rgba8,    // 8-bit R, G, B, A
    rgba16,   // 16-bit unsigned normalised R, G, B, A, native byte order
    rgba16f,  // IEEE half-float R, G, B, A, native byte order
};

std::size_t bytesPerPixel(PixelFormat f);

// An immutable packed image in CPU memory. `premultiplied` tells whether the colour channels
// are already multiplied by alpha (the working space is premultiplied).
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    PixelFormat format = PixelFormat::rgba8;
    bool premultiplied = true;
    // Set by producers that know every alpha is at its maximum (a decoded format without an
    // alpha channel); renderers may then take alpha as 1 without reading it.
    bool opaque = false;
    std::vector<std::uint8_t> bytes;
    // Pixels read where another library keeps them, without a copy: `bytes` stays empty,
    // `borrowed` is the top row, and `borrowedOwner` keeps that memory valid for as long as
    // this buffer lives.
    const std::uint8_t* borrowed = nullptr;
    std::size_t borrowedSize = 0;
    std::shared_ptr<const void> borrowedOwner;

    // A buffer of the given size with tightly packed rows, zero-filled.
    static std::shared_ptr<PixelBuffer> make(int width, int height, PixelFormat format,
                                             bool premultiplied = true);
    // A buffer over `size` bytes at `data`, which `owner` keeps valid.
    static std::shared_ptr<PixelBuffer> borrowing(int width, int height, std::size_t bytesPerRow,
                                                  PixelFormat format, const std::uint8_t* data,
                                                  std::size_t size,
                                                  std::shared_ptr<const void> owner);

    // The first byte of the top row, and how many bytes from there belong to the buffer.
    const std::uint8_t* data() const { return borrowed ? borrowed : bytes.data(); }
    std::size_t size() const { return borrowed ? borrowedSize : bytes.size(); }
    // True when the sizes and the byte count agree (nothing reads past the end).
    bool isValid() const;
};

}  // namespace tolvane::image
