#include "image/gl/PassPlanner.h"

#include <functional>
#include <string>

#include "image/gl/PassRectangles.h"

namespace tolvane::image::gl {

namespace {

bool isBlur(const Node& n) {
    return n.kind == NodeKind::gaussianBlur || n.kind == NodeKind::bokehBlur;
}

}  // namespace

bool PassPlanner::needsTexture(const Node& n) const {
    if (n.kind == NodeKind::pixels || n.kind == NodeKind::video) {
        return true;
    }
    if (isBlur(n)) {
        return true;
    }
    if (n.kind == NodeKind::keep) {
        return true;
    }
    return n.kind != NodeKind::constant && plan_->consumers(&n) >= 2;
}

// A kept result from an earlier render that covers what this one needs.
bool PassPlanner::keptMaterial(const Node& n, Material& out) {
    auto it = kept_.find(&n);
    if (it == kept_.end()) {
        return false;
    }
    const auto live = it->second.node.lock();
    const Rect need = plan_->region(&n);
    if (live.get() == &n && it->second.material.rect.intersection(need) == need) {
        out = it->second.material;
        ++stats_.keptReused;
        return true;
    }
    pool_.release(it->second.material.texture);
    kept_.erase(it);
    return false;
}

bool PassPlanner::keptAsLookedStill(const Node& keep, Material& out) {
    const Node* top = keep.inputs[0].get();
    // Over the region it is needed in, an opaque still drawn over something is the still (its
    // pixels are taken with the look only when opaque).
    const Rect need = plan_->region(&keep);
    if (top->kind == NodeKind::blend && top->kernel == kernelOf(BlendMode::normal) &&
        top->inputs[0]->extent.intersection(need) == need) {
        top = top->inputs[0].get();
    }
    ColorLook look;
    const Node* below = top;
    while (isColorStep(below->kind)) {
        look.steps.insert(look.steps.begin(), ColorStep::of(*below));
        below = below->inputs[0].get();
    }
    return lookedPixels(*top, *below, look, out);
}

void PassPlanner::dropDeadKept() {
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.node.expired()) {
            pool_.release(it->second.material.texture);
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
}

// The texture of a node over its planned region, made on first need.
bool PassPlanner::material(const Node& n, Material& out) {
    auto it = materials_.find(&n);
    if (it != materials_.end()) {
        out = it->second;
        return true;
    }
    Material m;
    if (n.kind == NodeKind::pixels) {
        m = sources_.pixels(n);
    } else if (n.kind == NodeKind::keep && keptAsLookedStill(n, m)) {
        // The still's texture with its look is what would be kept, and costs less to read.
        if (auto k = kept_.find(&n); k != kept_.end()) {
            pool_.release(k->second.material.texture);
            kept_.erase(k);
        }
    } else if (n.kind == NodeKind::keep && keptMaterial(n, m)) {
        // drawn by an earlier render
    } else {
        const Rect r = plan_->region(&n);
        m.rect = r;
        if (!r.isEmpty()) {
            m.texture =
                pool_.acquire(static_cast<int>(r.width), static_cast<int>(r.height), GL_RGBA16F);
            if (n.kind == NodeKind::keep) {
                kept_[&n] = {owners_[&n], m};
            } else {
                held_.push_back(m.texture);
            }
            if (!drawNode(n, r, m.texture)) {
                if (kept_.erase(&n) > 0) {
                    pool_.release(m.texture);
                }
                return false;
            }
        }
    }
    materials_.emplace(&n, m);
    out = m;
    return true;
}

bool PassPlanner::drawNode(const Node& n, const Rect& region, GLuint texture, GLuint fb, int vx,
                           int vy) {
    if (isBlur(n)) {
        return drawBlur(n, region, texture, fb, vx, vy);
    }
    // Where an upper layer is clear, its blend is the lower layer alone: the parts of the
    // region it leaves bare are drawn by shaders without it. Skipping it by a branch in one
    // shader saves nothing on software rasterisers, which run every pixel of a group through
    // both sides and only mask the results.
    const std::vector<Rect> pieces =
        regionSplitting_
            ? passRectangles(n, region, [this](const Node& m) { return needsTexture(m); })
            : std::vector<Rect>{region};
    if (pieces.size() > 1) {
        ++stats_.splitPasses;
        stats_.splitRectangles += static_cast<int>(pieces.size());
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Rect& piece = pieces[i];
        PassShaderBuilder b(*this, regionSplitting_);
        std::string root = b.emit(n, true, true, piece);
        if (!b.ok()) {
            return false;
        }
        b.source().mainBody = "    fragColor = " + root + "(p);\n";
        if (!runner_.run(b.source(), texture, fb, vx + static_cast<int>(piece.x - region.x),
                         vy + static_cast<int>(piece.y - region.y), static_cast<int>(piece.width),
                         static_cast<int>(piece.height), piece, i == 0)) {
            return false;
        }
    }
    return true;
}

bool PassPlanner::drawBlur(const Node& n, const Rect& outRect, GLuint texture, GLuint fb, int vx,
                           int vy) {
    const Node& input = *n.inputs[0];
    const Rect inRect = rasterRegion(inputRegion(n, outRect, 0), input.extent);
    Material src;
    if (input.kind == NodeKind::pixels || (needsTexture(input) && input.kind != NodeKind::video)) {
        if (!material(input, src))
            return false;
    } else {
        src.rect = inRect;
        if (!inRect.isEmpty()) {
            src.texture = pool_.acquire(static_cast<int>(inRect.width),
                                        static_cast<int>(inRect.height), GL_RGBA16F);
            held_.push_back(src.texture);
            if (!drawNode(input, inRect, src.texture))
                return false;
        }
    }
    const int w = static_cast<int>(outRect.width), h = static_cast<int>(outRect.height);
    if (!src.texture) {
        // Nothing to blur: the output is transparent.
        return runner_.run(clearPass(), texture, fb, vx, vy, w, h, outRect);
    }
    if (n.kind == NodeKind::bokehBlur) {
        return runner_.run(bokehBlurPass(n, src), texture, fb, vx, vy, w, h, outRect);
    }
    const double sigma = n.values[0];
    // Horizontal pass over the input's rows, limited to the output's columns.
    const Rect midRect{outRect.x, inRect.y, outRect.width, inRect.height};
    Material mid{pool_.acquire(w, static_cast<int>(midRect.height), GL_RGBA16F), midRect, false,
                 true};
    held_.push_back(mid.texture);
    if (!runner_.run(gaussianBlurPass(sigma, src, true), mid.texture, 0, 0, 0, w,
                     static_cast<int>(midRect.height), midRect)) {
        return false;
    }
    return runner_.run(gaussianBlurPass(sigma, mid, false), texture, fb, vx, vy, w, h, outRect);
}

void PassPlanner::endRender() {
    for (GLuint t : held_) {
        pool_.release(t);
    }
    held_.clear();
    owners_.clear();
    dropDeadKept();
    materials_.clear();
    bakedRuns_.clear();
    sources_.endRender();
    lookedStills_.endRender();
    plan_ = nullptr;
}

bool PassPlanner::draw(const Image& image, const Rect& r, GLuint fb, int x, int y) {
    RenderPlan plan(image.node(), r);
    plan_ = &plan;
    looks_.startRender();
    // Kept results are remembered by a weak reference to their node, so that a node freed
    // and another made at the same address is never mistaken for it.
    std::function<void(const NodePtr&)> index = [&](const NodePtr& n) {
        if (owners_.emplace(n.get(), n).second) {
            for (const auto& in : n->inputs) {
                index(in);
            }
        }
    };
    index(image.node());
    bool ok;
    if (image.isEmpty() || plan.region(image.node().get()) != r) {
        // Parts of the region outside the image's extent are transparent; draw them as such,
        // then the image over its own part.
        ok = runner_.run(clearPass(), 0, fb, x, y, static_cast<int>(r.width),
                         static_cast<int>(r.height), r);
        const Rect inside = plan.region(image.node().get());
        if (ok && !inside.isEmpty()) {
            ok = drawNode(*image.node(), inside, 0, fb, x + static_cast<int>(inside.x - r.x),
                          y + static_cast<int>(inside.y - r.y));
        }
    } else {
        ok = drawNode(*image.node(), r, 0, fb, x, y);
    }
    endRender();
    return ok;
}

const std::vector<GLuint>& PassPlanner::videoPlanes(const Node& n) {
    return sources_.videoPlanes(n);
}

std::optional<LookCubes::Baked> PassPlanner::bakedLook(const Node& top, const ColorLook& look,
                                                       float low, float high) {
    using LookBaking = GlRenderer::LookBaking;
    const bool always = lookBaking_ == LookBaking::always;
    const float cost = look.computeCost();
    if (lookBaking_ == LookBaking::never ||
        (!always && cost <= (look.perChannel() ? kTableLookupCost : kCubeLookupCost))) {
        return std::nullopt;
    }
    auto baked = looks_.baked(look, low, high, always || cost > kCubeLookupCost);
    if (baked && bakedRuns_.insert(&top).second) {
        ++stats_.bakedLooks;
        stats_.tableLooks += std::holds_alternative<LookCubes::Table>(*baked) ? 1 : 0;
    }
    return baked;
}

bool PassPlanner::lookedPixels(const Node& top, const Node& source, const ColorLook& look,
                               Material& out) {
    // Drawn from the look's texture, the still costs what it costs bare, so every look that
    // has settled is worth it.
    if (lookBaking_ == GlRenderer::LookBaking::never || source.kind != NodeKind::pixels ||
        !look.changesColour() || !look.perChannel() || !lookedStills_.material(source, look, out)) {
        return false;
    }
    if (bakedRuns_.insert(&top).second) {
        ++stats_.bakedLooks;
        ++stats_.stillLooks;
    }
    return true;
}

GLuint PassPlanner::cubeTexture(const std::shared_ptr<const ColorCube>& cube) {
    return sources_.cube(cube);
}

}  // namespace tolvane::image::gl
