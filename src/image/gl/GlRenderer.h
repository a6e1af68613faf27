#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <epoxy/gl.h>

#include "image/FloatRaster.h"
#include "image/Image.h"
#include "image/gl/ShaderLibrary.h"

namespace tolvane::image::gl {

struct RenderStats {
    // Full-screen draws, including the final one; a pass drawn as several rectangles counts once.
    int passes = 0;
    int splitPasses = 0;                 // passes drawn as several rectangles
    int splitRectangles = 0;             // rectangles those were drawn as
    int uploads = 0;                     // CPU buffers sent to textures
    std::size_t intermediatePixels = 0;  // pixels of all intermediate textures drawn into
    int keptReused = 0;                  // kept results taken from an earlier render
    int bakedLooks = 0;                  // colour looks read from a cube instead of computed
    int tableLooks = 0;                  // of those, looks read from a channel table instead
    int stillLooks = 0;                  // and those applied to a still's pixels at its upload
    int lookCubesBuilt = 0;              // looks baked (or found not to bake) in this render
};

// Evaluates image recipes with OpenGL 3.3 core. Per-pixel steps are folded into the shader of
// the step that consumes them; a texture is made only for sources, blurs (and their inputs) and
// steps used by several consumers. Intermediates are RGBA16F, taken from a pool.
//
// Must be made, used and destroyed with the same GL context current.
class GlRenderer {
  public:
    // `dialect` picks the shading language the shaders are written in; desktop GLSL 3.30 is
    // the default, GLSL ES 3.00 serves GLES contexts (and desktop ones that accept it).
    explicit GlRenderer(GlslDialect dialect = GlslDialect::desktop330);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Draws `region` of the image (snapped to the integer grid) into the rectangle of the
    // framebuffer starting at (x, y) with the region's size: pixel (i, j) there is the image at
    // (region.x + i + 0.5, region.y + j + 0.5). Only the region is ever evaluated, so images of
    // infinite extent are fine. Returns false with `lastError()` set when a shader failed.
    bool render(const Image& image, const Rect& region, GLuint framebuffer, int x = 0, int y = 0);

    // Which runs of per-pixel colour steps that change colour are read from a channel table or
    // a cube baked from them (where one follows them within kBakedLookBound) rather than
    // computed step by step.
    enum class LookBaking {
        never,
        whenCheaper,  // runs that cost more to compute than the lookup (the default)
        always,
    };
    void setLookBaking(LookBaking baking);

    // Whether a pass is drawn as rectangles where upper layers leave parts of its region bare,
    // each with a shader that leaves out the layers clear there (on by default).
    void setRegionSplitting(bool on);

    // Renders into a float texture and reads it back (tests and tools). Empty on failure.
    FloatRaster renderToRaster(const Image& image, const Rect& region);

    const RenderStats& lastStats() const;
    const std::string& lastError() const;
    std::size_t textureAllocations() const;
    std::size_t cachedPrograms() const;
    // Textures of kept results still held for later renders.
    std::size_t keptTextures() const;
    // Source buffers whose textures are held while the buffers live (a still with a look of its
    // own counts once more).
    std::size_t uploadedSources() const;
    // Colour looks remembered with their cubes (or as not bakeable).
    std::size_t rememberedLooks() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::image::gl
