#pragma once

#include "image/VideoFrame.h"

namespace tolvane::image::gl {

// Whether the Cb and Cr planes are single-channel planes alike in word size, sent as one
// two-channel texture (Cb in red, Cr in green): a software rasteriser pays for every filtered
// sample, and one sample then serves both.
bool pairsChromaPlanes(const VideoFrame& f);

}  // namespace tolvane::image::gl
