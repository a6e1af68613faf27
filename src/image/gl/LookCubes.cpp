#include "image/gl/LookCubes.h"

#include <algorithm>

namespace tolvane::image::gl {

std::optional<LookCubes::Cube> LookCubes::cube(const ColorLook& look, float low, float high) {
    auto it = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& e) {
        return e.low == low && e.high == high && e.look == look;
    });
    if (it == recent_.end()) {
        recent_.push_front({look, low, high, render_, false, {}});
        if (recent_.size() > kCapacity) {
            recent_.pop_back();
        }
    } else if (it != recent_.begin()) {
        recent_.splice(recent_.begin(), recent_, it);
    }
    Entry& e = recent_.front();
    // A look seen for the first time is computed: while a slider is dragged every frame has a
    // new one, and baking each would cost more than computing it. One still shown in a later
    // render has settled, and is baked.
    if (!e.baked && e.firstRender != render_) {
        e.bake = bakeLook(look, low, high, kBakedLookBound);
        e.baked = true;
        ++stats_.lookCubesBuilt;
    }
    if (!e.bake.cube) {
        return std::nullopt;
    }
    return Cube{sources_.cube(e.bake.cube), e.bake.cube->dimension, e.bake.low, e.bake.high};
}

}  // namespace tolvane::image::gl
