#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolvane::image {

enum class YuvMatrix : std::uint8_t { bt601, bt709, bt2020 };
enum class YuvRange : std::uint8_t { limited, full };

// How the frame's colour values encode light. The high-dynamic-range transfers come with the
// BT.2020 primaries (as BT.2100 defines them).
enum class VideoTransfer : std::uint8_t { sdr, pq, hlg };

// Whether the first three components are Y, Cb, Cr (greyscale frames carry Y alone) or R, G, B.
enum class VideoColourModel : std::uint8_t { ycbcr, rgb };

// One plane of a decoded video frame, read where the decoder left it.
struct VideoPlane {
    const std::uint8_t* data = nullptr;  // the top row
    std::ptrdiff_t stride = 0;           // bytes from one row to the next; negative: bottom up
    int width = 0;                       // samples per row
    int height = 0;                      // rows
    int channels = 1;                    // interleaved values per sample, 1...4
    int bytesPerChannel = 1;             // 1, or 2 for 16-bit words

    std::size_t rowBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
               static_cast<std::size_t>(bytesPerChannel);
    }
};

// Where one component of the picture is found: plane and channel, or nowhere.
struct VideoComponent {
    int plane = -1;
    int channel = 0;
    bool present() const { return plane >= 0; }
};

// Where the samples of one plane sit over the picture: a position given in the picture's pixels
// (measured from the top-left corner, pixel centres at .5) is plane pixel = picture pixel *
// scale + offset, across and down.
struct PlaneMapping {
    double scaleX = 1;
    double offsetX = 0;
    double scaleY = 1;
    double offsetY = 0;
};

// An immutable decoded video frame as the decoder made it: planes of any chroma subsampling,
// 8 bits or up to 16 in 16-bit words, interleaved or planar, with or without alpha. Nothing is
// converted on the CPU; renderers read the planes and convert per pixel. The planes are owned
// by `storage` (the decoder's reference-counted buffers), which lives as long as the frame.
struct VideoFrame {
    int width = 0;
    int height = 0;
    VideoColourModel model = VideoColourModel::ycbcr;
    YuvMatrix matrix = YuvMatrix::bt709;  // ycbcr only
    YuvRange range = YuvRange::limited;   // ycbcr only; RGB values are always full range
    VideoTransfer transfer = VideoTransfer::sdr;
    // Y (or R), Cb (or G), Cr (or B), alpha. Missing chroma reads as neutral, missing alpha as
    // opaque; colour with alpha is straight (not premultiplied), as video stores it.
    std::array<VideoComponent, 4> components{};
    int planeCount = 0;
    std::array<VideoPlane, 4> planes{};
    // Chroma planes are subsampled by 2^chromaShiftX across and 2^chromaShiftY down (rounded up).
    int chromaShiftX = 0;
    int chromaShiftY = 0;
    // Where the first chroma sample sits among the luma samples it covers, across and down: 0 on
    // the first of them, 0.5 centred between them, 1 on the last. MPEG-2, H.264 and most video
    // put it on the first across; JPEG centres it.
    float chromaSitingX = 0.5f;
    float chromaSitingY = 0.5f;
    // Significant bits of every component and how far they sit above the word's lowest bit
    // (0 for the usual low-aligned 10- and 12-bit formats, 6 for P010).
    int depth = 8;
    int shift = 0;
    bool bigEndian = false;  // 16-bit words stored big-endian
    std::shared_ptr<const void> storage;

    bool hasAlpha() const { return components[3].present(); }
    // Full-size planes hold luma, RGB or alpha; the others hold chroma.
    bool isChromaPlane(int plane) const;
    int planeWidthFor(int plane) const;
    int planeHeightFor(int plane) const;
    PlaneMapping planeMappingFor(int plane) const;
    // Normalised texture value (word / 255 or word / 65535) to normalised code value
    // (code / (2^depth - 1)).
    float codeScale() const;
    // True when the description is consistent and every plane holds the samples it must, so
    // nothing reads past a row or a plane.
    bool isValid() const;
};

// Coefficients of the YCbCr to R'G'B' conversion: rgb = M * (y - yOff, cb - cOff, cr - cOff),
// with y, cb, cr as code values normalised by 2^depth - 1. Rows of `m` are R, G, B.
struct YuvConversion {
    float m[3][3];
    float yOffset;
    float cOffset;
};
YuvConversion yuvConversion(YuvMatrix matrix, YuvRange range, int depth);

}  // namespace tolvane::image
