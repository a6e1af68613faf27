#pragma once

#include <cstdint>

#include "image/Image.h"
#include "output/display/VBlank.h"

namespace tolvane::output {

// One picture handed from the main thread to a window's render thread: the recipe to evaluate
// over the drawable's pixels (origin at the lower left), and what it is for.
struct SceneDrawJob {
    image::Image image;
    int pixelWidth = 0;
    int pixelHeight = 0;
    // Which content of the renderer the picture shows.
    std::uint64_t frameSerial = 0;
    VBlank vblank;
};

}  // namespace tolvane::output
