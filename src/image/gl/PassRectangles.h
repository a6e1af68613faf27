#pragma once

#include <functional>
#include <vector>

#include "image/Geometry.h"
#include "image/Node.h"

namespace tolvane::image::gl {

// Most rectangles one pass is drawn as: each is a draw of its own, and each different set of
// layers left out a program of its own.
inline constexpr int kMaxPassRectangles = 9;
// Least share of a pass's region an upper layer must leave bare for the pass to be cut along
// its edges: below that the extra draws cost about what they save.
inline constexpr double kWorthwhileBareShare = 0.125;

// The rectangles, together exactly `region` (integral and finite), to draw the pass of `root`
// as. Where the upper layer of a blend folded into the pass covers nothing and leaves the lower
// one as it is, the blend is just its lower layer, so the shader drawing that part can leave
// the upper layer out; the region is cut along the edges of such layers. Gives `region` alone
// when no cut is worth it. `fromTexture` says which nodes below the root the pass reads from
// textures (their insides are drawn by passes of their own).
std::vector<Rect> passRectangles(const Node& root, const Rect& region,
                                 const std::function<bool(const Node&)>& fromTexture);

}  // namespace tolvane::image::gl
