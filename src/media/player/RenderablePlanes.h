#pragma once

#include <memory>

#include "image/VideoFrame.h"
#include "media/player/DecodedFrame.h"

namespace tolvane::media {

// The FFmpeg pixel format of a picture: its decoder's, or for producers that only name the
// enum case, that case's equivalent. -1 (AV_PIX_FMT_NONE) when unknown.
int decoderLayoutOf(const DecodedFrame& frame);

// The picture's planes as the renderers read them, where they are: any chroma subsampling, 8 to
// 16 bits in whole 8- or 16-bit words, planar, semi-planar, interleaved or packed 4:2:2, with or
// without alpha, YCbCr, grey or RGB. None for layouts the renderers cannot read per pixel
// (bit-packed, palette, float, Bayer, XYZ) and for pictures whose planes do not match their
// layout; the description is not checked against the planes' sizes (VideoFrame::isValid).
std::shared_ptr<image::VideoFrame> renderablePlanesOf(const DecodedFrame& frame);

}  // namespace tolvane::media
