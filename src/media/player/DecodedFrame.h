#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace tolvane::media {

enum class PixelFormat {
    unsupported,
    yuv420p,
    yuv422p,
    yuv444p,
    nv12,
    yuv420p10,
    rgba,
    bgra,
    gray
};
enum class ColourMatrix { bt601, bt709, bt2020 };
enum class ColourRange { limited, full };
enum class TransferFunction { sdr, pq, hlg };

// One decoded picture as the decoder made it: planes stay in the decoder's format and memory so
// nothing is copied or converted before the GPU upload. `storage` owns the planes (a reference
// to the decoder's buffers); they live as long as any copy of it, also one handed on to an
// image recipe.
struct DecodedFrame {
    struct Plane {
        const uint8_t* data = nullptr;
        int stride = 0;  // bytes per row
        int width = 0;   // samples per row
        int height = 0;  // rows
    };

    PixelFormat format = PixelFormat::unsupported;
    int decoderFormat = -1;  // the FFmpeg pixel format: the layout the planes are read by
    ColourMatrix matrix = ColourMatrix::bt709;
    ColourRange range = ColourRange::limited;
    TransferFunction transfer = TransferFunction::sdr;
    // Where the first chroma sample sits among the luma samples it covers (0 first, 0.5
    // centred, 1 last), across and down.
    float chromaSitingX = 0.5f;
    float chromaSitingY = 0.5f;
    int width = 0;
    int height = 0;
    double pts = 0;  // item time, seconds
    int planeCount = 0;
    std::array<Plane, 4> planes{};
    std::shared_ptr<const void> storage;
};

}  // namespace tolvane::media
