/*
 * Works out which integer-grid area of each node in a recipe graph a render of one region needs.
 * The constructor first walks the graph into a children-first order and counts how many times each
 * node is read as an input. It then goes parents first, turning each node's needed area into an
 * area for each input through inputRegion. That area is merged with what the input's other readers
 * already need. rasterRegion clips every area to the node's extent and a bounded window.
 * gaussianNorm and bokehWeight supply the kernel weights that the reference renderer's blur passes
 * use.
 */
#include "image/RenderPlan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "image/Image.h"

namespace tolvane::image {

Rect rasterRegion(const Rect& wanted, const Rect& extent) {
    const Rect window{-kMaxRasterSide, -kMaxRasterSide, 2 * kMaxRasterSide, 2 * kMaxRasterSide};
    // The window keeps an infinite extent from giving an infinite rect, and the caps below keep
    // the minimum edge and cut the far one: an area from x -3000 to 9000 becomes -3000 to 8192
    // after the window, then -3000 to 5192 after the cap.
    Rect r = wanted.intersection(extent).intersection(window).integral();
    if (r.width > kMaxRasterSide) {
        r.width = kMaxRasterSide;
    }
    if (r.height > kMaxRasterSide) {
        r.height = kMaxRasterSide;
    }
    return r;
}

Rect inputRegion(const Node& n, const Rect& out, std::size_t index) {
    // An empty output needs nothing from any input, so no input is looked at.
    if (out.isEmpty()) {
        return {};
    }
    const Rect& inExtent = n.inputs[index]->extent;
    switch (n.kind) {
        case NodeKind::crop:
            return out.intersection(n.rect);
        case NodeKind::affine:
            // The output rect is mapped back into input space and grown by one pixel on each side,
            // so that bilinear reads at its border have their neighbours.
            return n.inverse.apply(out).insetBy(-1, -1);
        case NodeKind::perspective: {
            Point corners[4] = {{out.minX(), out.minY()},
                                {out.maxX(), out.minY()},
                                {out.maxX(), out.maxY()},
                                {out.minX(), out.maxY()}};
            double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            for (Point c : corners) {
                Point q;
                // If any corner fails to map back, no bound can be formed, and the whole input
                // extent is asked for.
                if (!n.homographyInverse.apply(c, q)) {
                    return inExtent;
                }
                minX = std::min(minX, q.x);
                minY = std::min(minY, q.y);
                maxX = std::max(maxX, q.x);
                maxY = std::max(maxY, q.y);
            }
            return Rect::fromEdges(minX, minY, maxX, maxY).insetBy(-1, -1);
        }
        case NodeKind::clampToExtent: {
            const Rect& e = inExtent;
            if (e.isInfinite()) {
                return out;
            }
            // Each edge is clamped into the extent while keeping at least one pixel: with extent 0
            // to 100 and output 150 to 200, x0 is 99 and x1 is 100, so only the edge column is
            // read.
            const double x0 = std::clamp(out.minX(), e.minX(), e.maxX() - 1);
            const double x1 = std::clamp(out.maxX(), e.minX() + 1, e.maxX());
            const double y0 = std::clamp(out.minY(), e.minY(), e.maxY() - 1);
            const double y1 = std::clamp(out.maxY(), e.minY() + 1, e.maxY());
            return Rect::fromEdges(x0, y0, x1, y1).insetBy(-1, -1);
        }
        case NodeKind::gaussianBlur: {
            // The needed input is the output grown by the kernel's reach on every side.
            const double r = gaussianReach(n.values[0]);
            return out.insetBy(-r, -r);
        }
        case NodeKind::bokehBlur: {
            const double r = bokehReach(n.values[0], n.values[3]);
            return out.insetBy(-r, -r);
        }
        // Blend, the colour steps and keep read each input at the same points they write.
        default:
            return out;
    }
}

RenderPlan::RenderPlan(const NodePtr& root, const Rect& region) {
    // visited makes a node shared by several parents appear once in order_, after all of its
    // inputs.
    std::unordered_set<const Node*> visited;
    std::function<void(const Node*)> visit = [&](const Node* n) {
        if (!visited.insert(n).second) {
            return;
        }
        for (const auto& in : n->inputs) {
            visit(in.get());
        }
        order_.push_back(n);
    };
    visit(root.get());
    for (const Node* n : order_) {
        for (const auto& in : n->inputs) {
            // Counts once per entry in a parent's inputs, so a node that reads the same input
            // twice adds 2.
            info_[in.get()].consumers += 1;
        }
    }
    // Only the root is seeded, with the requested region clipped to its extent.
    info_[root.get()].region = rasterRegion(region, root->extent);
    // Parents first, so that a node's need is complete before it is passed down.
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        const Node* n = *it;
        const Rect out = info_[n].region;
        if (out.isEmpty()) {
            continue;
        }
        for (std::size_t i = 0; i < n->inputs.size(); ++i) {
            const Node* in = n->inputs[i].get();
            // The input's need is clipped before merging, and the union is clipped again because
            // two areas together can be wider than kMaxRasterSide.
            Rect need = rasterRegion(inputRegion(*n, out, i), in->extent);
            Info& info = info_[in];
            info.region = rasterRegion(info.region.united(need), in->extent);
        }
    }
}

Rect RenderPlan::region(const Node* n) const {
    auto it = info_.find(n);
    // A node that is not in the graph gets an empty region, which callers read as unneeded.
    return it == info_.end() ? Rect{} : it->second.region;
}

int RenderPlan::consumers(const Node* n) const {
    auto it = info_.find(n);
    return it == info_.end() ? 0 : it->second.consumers;
}

// Sum of the unnormalised taps over -reach to reach; dividing each tap by it makes the taps sum to
// 1.
float gaussianNorm(double sigma) {
    const int reach = gaussianReach(sigma);
    double sum = 0;
    for (int k = -reach; k <= reach; ++k) {
        sum += std::exp(-0.5 * k * k / (sigma * sigma));
    }
    return static_cast<float>(sum);
}

float bokehWeight(float d, float radius, float ringAmount, float ringSize, float softness) {
    // The floor on softness keeps the division finite. The weight ramps across a band of width
    // edge centred on radius: with radius 10 and softness 2, d 9 gives 1, d 10 gives 0.5 and d 11
    // gives 0.
    const float edge = std::max(softness, 1e-3f);
    float w = std::clamp((radius - d) / edge + 0.5f, 0.0f, 1.0f);
    // Taps from radius * (1 - ringSize) outward are boosted by 1 + ringAmount: with radius 10 and
    // ringSize 0.2, that means d of 8 and above.
    if (d >= radius * (1 - ringSize)) {
        w *= 1 + ringAmount;
    }
    return w;
}

}  // namespace tolvane::image
