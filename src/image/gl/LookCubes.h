#pragma once

#include <cstddef>
#include <list>
#include <optional>

#include <epoxy/gl.h>

#include "image/ColorLook.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/SourceTextures.h"

namespace tolvane::image::gl {

// The colour looks of recent renders baked into cube textures, by their settings: a look is
// baked once, however many frames and recipes show it, and again only after it has dropped out
// of the few most recently used.
class LookCubes {
  public:
    struct Cube {
        GLuint texture = 0;
        int dimension = 0;
        float low = 0;
        float high = 1;
    };

    LookCubes(SourceTextures& sources, RenderStats& stats) : sources_(sources), stats_(stats) {}
    LookCubes(const LookCubes&) = delete;
    LookCubes& operator=(const LookCubes&) = delete;

    // The look's cube over straight inputs from `low` to `high`; nothing when no cube follows
    // it within kBakedLookBound.
    std::optional<Cube> cube(const ColorLook& look, float low, float high);

    std::size_t size() const { return recent_.size(); }

  private:
    static constexpr std::size_t kCapacity = 8;
    struct Entry {
        ColorLook look;
        BakedLook baked;
    };
    SourceTextures& sources_;
    RenderStats& stats_;
    std::list<Entry> recent_;  // most recently used first
};

}  // namespace tolvane::image::gl
