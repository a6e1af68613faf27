#include "playback/Frame.h"

namespace tolvane::playback {

const Frame& Frame::empty() {
    static const Frame frame{std::nullopt, false, true, model::LayerBlending::normal};
    return frame;
}

const Frame& Frame::black() {
    static const Frame frame{image::Image::constantColor({0, 0, 0, 1}), false, true,
                             model::LayerBlending::normal};
    return frame;
}

image::BlendMode blendKernel(model::LayerBlending blending) {
    // Both enumerations follow the same raw order; anything outside it blends normally.
    return image::blendModeFromRaw(static_cast<int>(blending)).value_or(image::BlendMode::normal);
}

}  // namespace tolvane::playback
