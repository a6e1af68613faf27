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
// A still and look are uploaded so once they have been drawn together in kRendersBeforeUpload
// renders in a row, and held while the buffer lives and the renders go on drawing them. Before
// that the shader applies the look: an output renders only when something changes, so a still
// drawn that often is under something that moves, while a live source's picture is gone before
// (and every frame of a dragged slider has a new look); for those an upload would cost more
// than it saves.
class LookedStills {
  public:
    static constexpr int kRendersBeforeUpload = 30;

    LookedStills(TexturePool& pool, RenderStats& stats) : pool_(pool), stats_(stats) {}
    LookedStills(const LookedStills&) = delete;
    LookedStills& operator=(const LookedStills&) = delete;

    // The texture of pixels node `n` with `look` applied; false where the pair has not been
    // drawn in enough renders in a row yet, the buffer is not an opaque 8-bit one or the look
    // leaves 0...1 at some level by more than half a level (the working space keeps such values,
    // and the 8-bit texture would clip them).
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
        int renders;  // in a row, this one included
        std::uint64_t drawnIn;
    };
    TexturePool& pool_;
    RenderStats& stats_;
    std::vector<Still> stills_;
    std::uint64_t render_ = 1;
};

}  // namespace tolvane::image::gl
