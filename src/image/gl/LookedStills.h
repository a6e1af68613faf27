#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "image/ColorLook.h"
#include "image/Node.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/PassSource.h"
#include "image/gl/TexturePool.h"

namespace tolvane::image::gl {

// Opaque 8-bit stills with a look that acts on each channel alone, uploaded with the look
// already applied: each channel has only 256 levels, so the look is exact at every one of them
// but for the rounding to 8 bits, and drawing the still then costs what drawing it bare does.
// A still and look are uploaded so once they are drawn together in a second render in a row
// (while a slider is dragged every frame has a new look, and the shader's look is cheaper than
// an upload), and held while the buffer lives and the renders go on drawing them.
class LookedStills {
  public:
    LookedStills(TexturePool& pool, RenderStats& stats) : pool_(pool), stats_(stats) {}
    LookedStills(const LookedStills&) = delete;
    LookedStills& operator=(const LookedStills&) = delete;

    // The texture of pixels node `n` with `look` applied; false where the pair is new in this
    // render, the buffer is not an opaque 8-bit one or the look leaves 0...1 at some level by
    // more than half a level (the working space keeps such values, and the 8-bit texture would
    // clip them).
    bool material(const Node& n, const ColorLook& look, Material& out);

    // Gives back the textures of freed buffers and of those the render did not draw.
    void endRender();
    // Stills held with a look applied.
    std::size_t size() const;

  private:
    struct Still {
        const void* buffer;
        std::weak_ptr<const void> owner;
        ColorLook look;
        GLuint texture;  // 0: seen in this render first, or refused
        bool refused;
        std::uint64_t firstDrawnIn;
        std::uint64_t drawnIn;
    };
    TexturePool& pool_;
    RenderStats& stats_;
    std::vector<Still> stills_;
    std::uint64_t render_ = 1;
};

}  // namespace tolvane::image::gl
