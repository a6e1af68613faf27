#pragma once

#include <QRect>
#include <cstddef>
#include <vector>

namespace tolvane::output {

// X11 coordinates are 16-bit signed: no window can be larger than this on either axis.
inline constexpr int largestWindowSide = 32767;

// A screen a window can cover: at least one pixel, at most the largest window, each way.
bool isUsableScreenFrame(const QRect& frame);

// Indices of the screens that get a player window each, in the given order: usable screens,
// each frame once (mirrored screens share a frame and count once).
std::vector<std::size_t> distinctScreenIndices(const std::vector<QRect>& frames);

// `frame` unchanged when it shows on one of the screens; otherwise moved (and shrunk if need
// be) onto the first screen, so a window kept from an earlier session stays reachable.
QRect constrainToScreens(const QRect& frame, const std::vector<QRect>& screens);

}  // namespace tolvane::output
