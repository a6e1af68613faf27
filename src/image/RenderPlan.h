#pragma once

#include <unordered_map>
#include <vector>

#include "image/Node.h"

namespace tolvane::image {

// Largest side of any intermediate raster; a region that would exceed it (a perspective view
// towards the horizon of an endless image) is limited to the window around the origin.
inline constexpr double kMaxRasterSide = 8192;

// Which part of each node a render of `region` needs. Both renderers use it, so that the
// rasters they make of blurred and shared nodes cover the same pixels.
class RenderPlan {
  public:
    RenderPlan(const NodePtr& root, const Rect& region);

    // Children before parents.
    const std::vector<const Node*>& postOrder() const { return order_; }
    // The needed area of a node on the integer grid, within its extent; empty when unneeded.
    Rect region(const Node* n) const;
    int consumers(const Node* n) const;

  private:
    struct Info {
        Rect region;
        int consumers = 0;
    };
    std::vector<const Node*> order_;
    std::unordered_map<const Node*, Info> info_;
};

// The area of input `index` that node `n` reads to produce `outputRegion` (before clipping to
// the input's extent).
Rect inputRegion(const Node& n, const Rect& outputRegion, std::size_t index);
// Clips to the extent and to the raster window, then snaps to the integer grid.
Rect rasterRegion(const Rect& wanted, const Rect& extent);

// Normalising factor of the Gaussian kernel of standard deviation sigma: weights are
// exp(-k^2 / (2 sigma^2)) / norm for |k| <= gaussianReach(sigma).
float gaussianNorm(double sigma);
// Weight of the bokeh disc at distance d from the centre (before normalising by the sum).
float bokehWeight(float d, float radius, float ringAmount, float ringSize, float softness);

}  // namespace tolvane::image
