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

    // A buffer of the given size with tightly packed rows, zero-filled.
    static std::shared_ptr<PixelBuffer> make(int width, int height, PixelFormat format,
                                             bool premultiplied = true);
    // True when the sizes and the byte count agree (nothing reads past the end).
    bool isValid() const;
};

// How the planes of a decoded video frame are laid out.
enum class YuvLayout : std::uint8_t {
    planar420_8,   // Y, U, V planes, 8-bit, chroma halved in both directions
    planar420_10,  // Y, U, V planes, 10 significant bits in 16-bit little-endian words
    nv12,          // Y plane, then one plane of interleaved U, V, 8-bit
};

enum class YuvMatrix : std::uint8_t { bt601, bt709, bt2020 };
enum class YuvRange : std::uint8_t { limited, full };

struct YuvPlane {
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;
};

// An immutable decoded video frame; opaque by nature.
struct YuvFrame {
    int width = 0;
    int height = 0;
    YuvLayout layout = YuvLayout::planar420_8;
    YuvMatrix matrix = YuvMatrix::bt709;
    YuvRange range = YuvRange::limited;
    std::vector<YuvPlane> planes;  // 3 planes, or 2 for nv12

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    bool isValid() const;
};

// Coefficients of the YCbCr to R'G'B' conversion: rgb = M * (y - yOff, cb - cOff, cr - cOff),
// with y, cb, cr as 0...1 code values. Rows of `m` are R, G, B.
struct YuvConversion {
    float m[3][3];
    float yOffset;
    float cOffset;
};
YuvConversion yuvConversion(YuvMatrix matrix, YuvRange range, bool tenBit);

}  // namespace tolvane::image
