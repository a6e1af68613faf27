#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/Image.h"

namespace tolvane::playback {

// The pictures of one compositing stack that the renderer keeps drawn between refreshes: an
// input of a blend that did not change since the last refresh is marked kept, so that a moving
// top layer or a changed look re-renders only what changed. A kept picture costs a texture of
// its visible area (half-float RGBA); together they stay within a byte budget, and when they
// would not fit the oldest go first. A picture is kept for as long as each rebuild of the
// stack asks for it again; one no longer asked for (its layer went or changed) is let go at the
// end of that rebuild, and the renderer frees its texture at its next render. Main thread.
class KeptImages {
  public:
    // Bytes per pixel of a kept picture's texture.
    static constexpr std::size_t kBytesPerPixel = 8;

    explicit KeptImages(std::size_t budgetBytes = 0) : budget_(budgetBytes) {}

    std::size_t budget() const { return budget_; }
    // Takes effect at the next rebuild.
    void setBudget(std::size_t bytes) { budget_ = bytes; }

    // One rebuild: ask for each unchanged input with ask(), then resolve() once, then take each
    // one's picture with picture() in the order asked.
    void begin();
    // `image` is an unchanged input covering `visible` of the output. Returns its index.
    std::size_t ask(const image::Image& image, const image::Rect& visible);
    // Decides which inputs are kept: all that are worth it while they fit, the oldest left
    // out first; lets go of the pictures of the last rebuild that were not asked for again.
    void resolve();
    // The input as drawn: its kept picture, or the input itself.
    image::Image picture(std::size_t index) const;

    // Pictures kept now, and their bytes.
    std::size_t count() const;
    std::size_t bytes() const;

  private:
    struct Entry {
        image::Image input;
        image::Image kept;  // empty: not kept (not worth it, or it did not fit)
        std::size_t bytes = 0;
        // When it was first asked for; the oldest go first.
        std::uint64_t since = 0;
        // Left out for want of room: stays out while it is asked for, so two pictures never
        // take turns being drawn anew.
        bool refused = false;
    };

    std::size_t budget_;
    std::uint64_t clock_ = 0;
    std::vector<Entry> entries_;
    std::vector<Entry> asked_;
};

// A picture worth keeping costs more to draw than a texture read: it reads several pictures
// or adjusts, blurs or keys one. One picture moved, cut or laid over a plain colour is not.
bool worthKeeping(const image::Image& image);

}  // namespace tolvane::playback
