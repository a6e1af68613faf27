#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
// but for the rounding of the texture. Levels that stay within 0...1 go into 8 bits, and the
// still then costs a frame what it costs bare; others into a texture of 9-bit mantissas under a
// shared exponent (the software rasteriser reads it for less than a look in the shader costs).
//
// A still and look are sent so once they have been drawn together in kRendersBeforeUpload
// renders in a row, a band of rows at each of the kBands renders that follow, and held while
// the buffer lives and the renders go on drawing them. Before that the shader applies the look:
// an output renders only when something changes, so a still drawn that often is under
// something that moves, while a live source's picture is gone before (and every frame of a
// dragged slider has a new look); for those an upload would cost more than it saves.
class LookedStills {
  public:
    static constexpr int kRendersBeforeUpload = 30;
    static constexpr int kBands = 8;
    // The render of a still that first draws it with its look applied.
    static constexpr int kRendersUntilApplied = kRendersBeforeUpload + kBands - 1;

    LookedStills(TexturePool& pool, RenderStats& stats) : pool_(pool), stats_(stats) {}
    LookedStills(const LookedStills&) = delete;
    LookedStills& operator=(const LookedStills&) = delete;

    // The texture of pixels node `n` with `look` applied; false where the pair has not been
    // drawn in enough renders in a row yet, the buffer is not an opaque 8-bit one or the look
    // gives some level a value below 0 by more than half a level (which the textures would
    // clip), beyond the shared exponent's range or not finite.
    bool material(const Node& n, const ColorLook& look, Material& out);

    // Gives back the textures of freed buffers and of those the render did not draw.
    void endRender();
    // Stills held with a look applied.
    std::size_t size() const;

  private:
    // The look of each channel's levels, and frexp's exponent of each.
    struct Levels {
        float value[3][256];
        int exponent[3][256];
        bool sharedExponent;  // some level beyond 1
    };
    static std::optional<Levels> levelsOf(const ColorLook& look);
    // Rows [first, first + count) of an 8-bit buffer with the look applied, a texel of the
    // texture's format each.
    static void lookedRows(const PixelBuffer& b, const Levels& l, int first, int count,
                           std::vector<std::uint32_t>& out);

    struct Still {
        const void* buffer;
        std::weak_ptr<const void> owner;
        ColorLook look;
        int height = 0;
        std::optional<Levels> levels;  // from the first band on
        GLuint texture = 0;            // from the first band on
        int rowsSent = 0;
        bool refused = false;
        int renders = 1;  // in a row, this one included
        std::uint64_t drawnIn = 0;
    };
    TexturePool& pool_;
    RenderStats& stats_;
    std::vector<Still> stills_;
    std::vector<std::uint32_t> rows_;
    std::uint64_t render_ = 1;
};

}  // namespace tolvane::image::gl
