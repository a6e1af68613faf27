/*
 * Checks a decoded video frame's description and derives the numbers needed to read it. These are
 * plane sizes after chroma subsampling, where chroma samples sit over the picture, how a stored
 * word maps to a normalised code value, and the YCbCr to R'G'B' matrix. isChromaPlane decides
 * which planes the size and mapping helpers shrink. isValid then checks every plane against those
 * sizes and the component layout.
 */
#include "image/VideoFrame.h"

#include <cstdlib>

namespace tolvane::image {

namespace {
constexpr int kLargestSide = 32768;
}

bool VideoFrame::isChromaPlane(int plane) const {
    // RGB frames have no subsampled planes, so every plane is full size.
    if (model != VideoColourModel::ycbcr) {
        return false;
    }
    bool chroma = false;
    for (int c = 0; c < 4; ++c) {
        if (components[c].plane == plane) {
            // A plane that carries Y or alpha is full size even if Cb or Cr share it. A plane that
            // no component uses also stays full size.
            if (c == 0 || c == 3) {
                return false;
            }
            chroma = true;
        }
    }
    return chroma;
}

int VideoFrame::planeWidthFor(int plane) const {
    // For a positive size, -((-w) >> s) divides by 2^s rounding up: width 5 with shift 1 gives
    // -(-5 >> 1) = -(-3) = 3.
    return isChromaPlane(plane) ? -((-width) >> chromaShiftX) : width;
}

int VideoFrame::planeHeightFor(int plane) const {
    return isChromaPlane(plane) ? -((-height) >> chromaShiftY) : height;
}

PlaneMapping VideoFrame::planeMappingFor(int plane) const {
    if (!isChromaPlane(plane)) {
        return {};
    }
    // A chroma sample covers `span` luma samples; the centre of the first lies `siting * (span -
    // 1)` luma samples right of (or below) the first luma sample's centre.
    const auto axis = [](int shift, float siting, double& scale, double& offset) {
        const double span = static_cast<double>(1 << shift);
        scale = 1 / span;
        // With shift 1 and siting 0: span is 2, scale is 0.5 and offset is 0.5 - 0.5 / 2 = 0.25,
        // so picture centre 0.5 lands on chroma centre 0.5. With siting 0.5 the offset is 0, and
        // picture point 1.0, between the first two luma centres, lands on 0.5.
        offset = 0.5 - (0.5 + static_cast<double>(siting) * (span - 1)) / span;
    };
    PlaneMapping m;
    axis(chromaShiftX, chromaSitingX, m.scaleX, m.offsetX);
    axis(chromaShiftY, chromaSitingY, m.scaleY, m.offsetY);
    return m;
}

float VideoFrame::codeScale() const {
    // Only plane 0's word size is read; isValid requires every plane to match it. For 10-bit codes
    // in 16-bit words with shift 0 the scale is 65535 / 1023, so code 1023, read as 1023 / 65535,
    // becomes 1.0.
    const double wordMax = planes[0].bytesPerChannel == 2 ? 65535.0 : 255.0;
    return static_cast<float>(
        wordMax / (static_cast<double>(1 << shift) * static_cast<double>((1 << depth) - 1)));
}

bool VideoFrame::isValid() const {
    // The frame's sides must be positive and at most kLargestSide.
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) {
        return false;
    }
    if (planeCount < 1 || planeCount > 4 || chromaShiftX < 0 || chromaShiftX > 2 ||
        chromaShiftY < 0 || chromaShiftY > 2) {
        return false;
    }
    // Written as a negation so that NaN sitings are rejected as well.
    if (!(chromaSitingX >= 0 && chromaSitingX <= 1 && chromaSitingY >= 0 && chromaSitingY <= 1)) {
        return false;
    }
    const int bytes = planes[0].bytesPerChannel;
    // The significant bits plus their shift must fit in one word: 10 bits shifted by 6 fill a
    // 16-bit word exactly, while 10 bits in 1-byte words are rejected.
    if ((bytes != 1 && bytes != 2) || depth < 8 || shift < 0 || depth + shift > 8 * bytes) {
        return false;
    }
    if (!components[0].present()) {
        return false;
    }
    // Chroma comes in pairs; RGB needs all three.
    if (components[1].present() != components[2].present() ||
        (model == VideoColourModel::rgb && !components[1].present())) {
        return false;
    }
    for (int c = 0; c < 4; ++c) {
        const VideoComponent& k = components[c];
        if (!k.present()) {
            continue;
        }
        // Each present component must name an existing plane and a channel within that plane.
        if (k.plane >= planeCount || k.channel < 0 || k.channel >= planes[k.plane].channels) {
            return false;
        }
        for (int other = 0; other < c; ++other) {
            // No two components may read the same plane and channel.
            if (components[other].plane == k.plane && components[other].channel == k.channel) {
                return false;
            }
        }
    }
    for (int p = 0; p < planeCount; ++p) {
        const VideoPlane& plane = planes[p];
        if (plane.data == nullptr || plane.channels < 1 || plane.channels > 4 ||
            plane.bytesPerChannel != bytes) {
            return false;
        }
        // Each plane must hold at least the samples its role needs, and the stride's magnitude
        // must cover a whole row, so rows do not overlap whichever way they run.
        if (plane.width < planeWidthFor(p) || plane.height < planeHeightFor(p) ||
            static_cast<std::size_t>(std::abs(plane.stride)) < plane.rowBytes()) {
            return false;
        }
    }
    return true;
}

YuvConversion yuvConversion(YuvMatrix matrix, YuvRange range, int depth) {
    double kr = 0.2126, kb = 0.0722;  // BT.709
    // BT.601 and BT.2020 replace the luma weights; Kg is whatever remains of 1.
    if (matrix == YuvMatrix::bt601) {
        kr = 0.299;
        kb = 0.114;
    } else if (matrix == YuvMatrix::bt2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1 - kr - kb;
    // Code values are normalised by the full code range (2^depth - 1), so the limited-range
    // offsets and spans are expressed in that unit.
    const double maxCode = static_cast<double>((1 << depth) - 1);
    // Limited-range levels are defined for 8 bits and grow by 2^(depth - 8): at 10 bits yOff is 64
    // / 1023 and ySpan is 876 / 1023.
    const double scale = depth >= 8 ? static_cast<double>(1 << (depth - 8)) : 1.0;
    // Chroma zero is 2^(depth - 1) in both ranges, for example 128 / 255 at 8 bits.
    double yOff = 0, ySpan = 1, cOff = static_cast<double>(1 << (depth - 1)) / maxCode, cSpan = 1;
    if (range == YuvRange::limited) {
        yOff = 16.0 * scale / maxCode;
        ySpan = 219.0 * scale / maxCode;
        cSpan = 224.0 * scale / maxCode;
    }
    const double ys = 1.0 / ySpan, cs = 1.0 / cSpan;
    YuvConversion c{};
    c.yOffset = static_cast<float>(yOff);
    c.cOffset = static_cast<float>(cOff);
    // R = Y + 2(1 - Kr) Cr and B = Y + 2(1 - Kb) Cb (1.5748 for R at BT.709). G follows from
    // solving Y = Kr R + Kg G + Kb B for G.
    const double rCr = 2 * (1 - kr), bCb = 2 * (1 - kb);
    const double gCb = -bCb * kb / kg, gCr = -rCr * kr / kg;
    // The reciprocal spans ys and cs are folded into the columns, so callers only subtract the
    // offsets and multiply.
    double m[3][3] = {{ys, 0, rCr * cs}, {ys, gCb * cs, gCr * cs}, {ys, bCb * cs, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c.m[i][j] = static_cast<float>(m[i][j]);
        }
    }
    return c;
}

}  // namespace tolvane::image
