#pragma once

namespace tolvane::media::bridges {

// Largest picture side a live input may claim; anything beyond is treated as garbage rather
// than allocated or read.
inline constexpr int kMaxFrameSide = 16384;

inline bool plausibleFrameSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

}  // namespace tolvane::media::bridges
