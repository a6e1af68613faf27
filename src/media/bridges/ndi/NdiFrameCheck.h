#pragma once

#include <optional>
#include <string>

#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// Why a captured video frame cannot be shown as it stands; none when it can be wrapped as a
// BGRA pixel buffer without reading outside its memory. Expects a frame with picture data.
std::optional<std::string> videoFrameProblem(const VideoFrame& frame);

// Same for a captured audio frame of the requested shape.
std::optional<std::string> audioFrameProblem(const AudioFrame& frame, int channels, int samples);

}  // namespace tolvane::media::ndi
