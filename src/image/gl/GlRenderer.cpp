/*
 * GlRenderer forwards every call to an Impl that owns the texture pool, pass runner, source
 * textures, looked stills, look cubes and pass planner, all wired to one RenderStats and the
 * runner and source textures to one error string. `render` clears both, snaps the region to the
 * integer grid and hands it to the planner. `renderToRaster` wraps `render` with a temporary float
 * texture and framebuffer, then reads the pixels back. The query methods report the counters of
 * these members.
 */
#include "image/gl/GlRenderer.h"

#include "image/gl/LookCubes.h"
#include "image/gl/LookedStills.h"

#include "image/gl/PassPlanner.h"
#include "image/gl/PassRunner.h"
#include "image/gl/SourceTextures.h"
#include "image/gl/TexturePool.h"

namespace tolvane::image::gl {

struct GlRenderer::Impl {
    // Members are built in declaration order, not the order listed here, so stats, error and pool
    // exist before any component that takes a reference to them.
    explicit Impl(GlslDialect dialect)
        : runner(dialect, stats, error),
          sources(pool, stats, error),
          lookedStills(pool, stats),
          looks(sources, stats),
          planner(pool, sources, lookedStills, looks, runner, stats) {}

    RenderStats stats;
    std::string error;
    // Declared first so that it outlives everything holding its textures.
    TexturePool pool;
    PassRunner runner;
    SourceTextures sources;
    LookedStills lookedStills;
    LookCubes looks;
    PassPlanner planner;
};

GlRenderer::GlRenderer(GlslDialect dialect) : impl_(std::make_unique<Impl>(dialect)) {}
GlRenderer::~GlRenderer() = default;

bool GlRenderer::render(const Image& image, const Rect& region, GLuint framebuffer, int x, int y) {
    // Reset on every call, so lastStats() and lastError() describe only the latest render; an
    // empty or infinite region returns true with zeroed stats.
    impl_->stats = {};
    impl_->error.clear();
    const Rect r = region.integral();
    if (r.isEmpty() || r.isInfinite()) {
        return true;
    }
    const bool ok = impl_->planner.draw(image, r, framebuffer, x, y);
    // Rebinds the caller's framebuffer whatever the planner left bound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Fails when the planner reports false or any component wrote an error without the planner
    // noticing.
    return ok && impl_->error.empty();
}

FloatRaster GlRenderer::renderToRaster(const Image& image, const Rect& region) {
    const Rect r = region.integral();
    if (r.isEmpty() || r.isInfinite()) {
        return {};
    }
    const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
    GLuint tex = impl_->pool.acquire(w, h, GL_RGBA32F);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    FloatRaster out;
    // On failure `out` stays default-constructed, the empty result.
    if (render(image, r, fb, 0, 0)) {
        // glReadPixels reads from the bottom row up, matching the raster's row 0 at the bottom.
        out = FloatRaster(w, h, r.x, r.y);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.rgba.data());
    }
    // Cleanup runs on success and failure alike, so the texture always returns to the pool.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    impl_->pool.release(tex);
    return out;
}

const RenderStats& GlRenderer::lastStats() const {
    return impl_->stats;
}
const std::string& GlRenderer::lastError() const {
    return impl_->error;
}
std::size_t GlRenderer::textureAllocations() const {
    return impl_->pool.allocations();
}
std::size_t GlRenderer::cachedPrograms() const {
    return impl_->runner.cachedPrograms();
}
std::size_t GlRenderer::keptTextures() const {
    return impl_->planner.keptTextures();
}
std::size_t GlRenderer::uploadedSources() const {
    return impl_->sources.uploadedSources() + impl_->lookedStills.size();
}
std::size_t GlRenderer::rememberedLooks() const {
    return impl_->looks.size();
}
void GlRenderer::setLookBaking(LookBaking baking) {
    impl_->planner.setLookBaking(baking);
}
void GlRenderer::setRegionSplitting(bool on) {
    impl_->planner.setRegionSplitting(on);
}

}  // namespace tolvane::image::gl
