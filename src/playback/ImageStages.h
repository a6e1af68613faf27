#pragma once

#include "image/Geometry.h"
#include "image/Image.h"
#include "playback/ProcessingSettings.h"

// The image stages a frame processor runs on each new picture, in this order: chroma key,
// geometry, blur, colour. Each is a pure function of the image, the settings and the parent
// rectangle (the area, in output pixels, that the picture is placed in), and passes the image
// through unchanged when its settings are neutral. Nothing is rendered here: the stages only
// build recipes.
namespace tolvane::playback::stages {

image::Image chromaKey(const image::Image& picture, const ProcessingSettings& settings);
image::Image geometry(const image::Image& picture, const ProcessingSettings& settings,
                      const image::Rect& parent);
image::Image blur(const image::Image& picture, const ProcessingSettings& settings,
                  const image::Rect& parent);
image::Image colour(const image::Image& picture, const ProcessingSettings& settings);

// All four in order.
image::Image all(const image::Image& picture, const ProcessingSettings& settings,
                 const image::Rect& parent);

// A layer's rectangle box in output pixels: measured from the parent's centre in units of half
// its shorter side, y downward; origin rounded down, width and height (as absolute values)
// rounded up.
image::Rect rectBoxFrame(const model::LayerRect& box, const image::Rect& parent);
// Where an output's picture ends up after its orientation: the parent's origin with width and
// height exchanged for the quarter turns (5 to 8).
image::Rect orientedFrame(int orientation, const image::Rect& parent);

}  // namespace tolvane::playback::stages
