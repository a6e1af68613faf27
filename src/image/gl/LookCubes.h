#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <variant>

#include <epoxy/gl.h>

#include "image/ColorLook.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/SourceTextures.h"

namespace tolvane::image::gl {

// The colour looks of recent renders baked into cube textures, or into channel tables in uniform
// buffers for looks that act on each channel alone, by their settings: a look is baked once it
// is shown in a second render, however many frames and recipes show it after, and again only
// after it has dropped out of the few most recently used.
class LookCubes {
  public:
    struct Cube {
        GLuint texture = 0;
        int dimension = 0;
        float low = 0;
        float high = 1;
    };
    struct Table {
        GLuint buffer = 0;  // kChannelTableSize vec4s
        float low = 0;
        float high = 1;
    };
    using Baked = std::variant<Cube, Table>;

    LookCubes(SourceTextures& sources, RenderStats& stats) : sources_(sources), stats_(stats) {}
    ~LookCubes();
    LookCubes(const LookCubes&) = delete;
    LookCubes& operator=(const LookCubes&) = delete;

    // Called at the start of each render.
    void startRender() { ++render_; }

    // The look baked over straight inputs from `low` to `high`: its channel table where it has
    // one within kBakedLookBound, else (when `cubeToo`) its cube; nothing when the look is new
    // in this render or neither follows it within the bound.
    std::optional<Baked> baked(const ColorLook& look, float low, float high, bool cubeToo);

    std::size_t size() const { return recent_.size(); }

  private:
    static constexpr std::size_t kCapacity = 8;
    // A pass reads each table once, so it never reads more uniform blocks than this.
    static_assert(kCapacity <= 12, "every context allows a fragment shader 12 uniform blocks");
    struct Entry {
        ColorLook look;
        float low, high;
        std::uint64_t firstRender;
        bool baked;
        bool cubeToo;
        BakedLook bake;
        GLuint table;  // 0: none
    };
    void bake(Entry& e);
    static void release(Entry& e);
    SourceTextures& sources_;
    RenderStats& stats_;
    std::list<Entry> recent_;  // most recently used first
    std::uint64_t render_ = 0;
};

}  // namespace tolvane::image::gl
