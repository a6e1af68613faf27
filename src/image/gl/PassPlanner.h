#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <epoxy/gl.h>

#include "image/Image.h"
#include "image/RenderPlan.h"
#include "image/gl/LookCubes.h"
#include "image/gl/LookedStills.h"
#include "image/gl/PassRunner.h"
#include "image/gl/PassShaderBuilder.h"
#include "image/gl/SourceTextures.h"
#include "image/gl/TexturePool.h"

namespace tolvane::image::gl {

// Decides which nodes of a render get a texture of their own and draws them, inputs first:
// per-pixel steps are folded into the shader of the step that consumes them; sources, blurs
// (and their inputs), kept results and steps used by several consumers are drawn to textures.
class PassPlanner : public PassTextures {
  public:
    PassPlanner(TexturePool& pool, SourceTextures& sources, LookedStills& lookedStills,
                LookCubes& looks, PassRunner& runner, RenderStats& stats)
        : pool_(pool),
          sources_(sources),
          lookedStills_(lookedStills),
          looks_(looks),
          runner_(runner),
          stats_(stats) {}
    PassPlanner(const PassPlanner&) = delete;
    PassPlanner& operator=(const PassPlanner&) = delete;

    // Draws the integral, finite `region` of the image into framebuffer `fb` at (x, y).
    bool draw(const Image& image, const Rect& region, GLuint fb, int x, int y);

    // Textures of kept results still held for later renders.
    std::size_t keptTextures() const { return kept_.size(); }

    bool needsTexture(const Node& n) const override;
    bool material(const Node& n, Material& out) override;
    const std::vector<GLuint>& videoPlanes(const Node& n) override;
    GLuint cubeTexture(const std::shared_ptr<const ColorCube>& cube) override;
    std::optional<LookCubes::Baked> bakedLook(const Node& top, const ColorLook& look, float low,
                                              float high) override;
    bool lookedPixels(const Node& top, const Node& source, const ColorLook& look,
                      Material& out) override;

    void setLookBaking(GlRenderer::LookBaking baking) { lookBaking_ = baking; }
    void setRegionSplitting(bool on) { regionSplitting_ = on; }

  private:
    bool keptMaterial(const Node& n, Material& out);
    // A kept look over a still, served by the still's texture with the look applied.
    bool keptAsLookedStill(const Node& keep, Material& out);
    void dropDeadKept();
    // Draws node `n` over `region` into a pooled texture, or into framebuffer `fb` at (vx, vy).
    bool drawNode(const Node& n, const Rect& region, GLuint texture, GLuint fb = 0, int vx = 0,
                  int vy = 0);
    bool drawBlur(const Node& n, const Rect& outRect, GLuint texture, GLuint fb, int vx, int vy);
    void endRender();

    TexturePool& pool_;
    SourceTextures& sources_;
    LookedStills& lookedStills_;
    LookCubes& looks_;
    PassRunner& runner_;
    RenderStats& stats_;
    // Results of `keep` nodes, held across renders while their node lives. Their textures
    // belong to the pool, which deletes them.
    struct Kept {
        std::weak_ptr<const Node> node;
        Material material;
    };
    std::unordered_map<const Node*, Kept> kept_;
    GlRenderer::LookBaking lookBaking_ = GlRenderer::LookBaking::whenCheaper;
    bool regionSplitting_ = true;

    // Per render:
    const RenderPlan* plan_ = nullptr;
    std::unordered_map<const Node*, std::weak_ptr<const Node>> owners_;
    std::unordered_map<const Node*, Material> materials_;
    std::vector<GLuint> held_;
    // Runs of colour steps read from a table or cube, counted once however many rectangles
    // of a split pass read them.
    std::unordered_set<const Node*> bakedRuns_;
};

}  // namespace tolvane::image::gl
