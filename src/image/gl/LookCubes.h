#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>

#include <epoxy/gl.h>

#include "image/ColorLook.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/SourceTextures.h"

namespace tolvane::image::gl {

// The colour looks of recent renders baked into cube textures, by their settings: a look is
// baked once it is shown in a second render, however many frames and recipes show it after,
// and again only after it has dropped out of the few most recently used.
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

    // Called at the start of each render.
    void startRender() { ++render_; }

    // The look's cube over straight inputs from `low` to `high`; nothing when the look is new
    // in this render or no cube follows it within kBakedLookBound.
    std::optional<Cube> cube(const ColorLook& look, float low, float high);

    std::size_t size() const { return recent_.size(); }

  private:
    static constexpr std::size_t kCapacity = 8;
    struct Entry {
        ColorLook look;
        float low, high;
        std::uint64_t firstRender;
        bool baked;
        BakedLook bake;
    };
    SourceTextures& sources_;
    RenderStats& stats_;
    std::list<Entry> recent_;  // most recently used first
    std::uint64_t render_ = 0;
};

}  // namespace tolvane::image::gl
