#include "image/gl/LookCubes.h"

#include <algorithm>

namespace tolvane::image::gl {

std::optional<LookCubes::Cube> LookCubes::cube(const ColorLook& look, float low, float high) {
    auto it = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& e) {
        return e.baked.low == low && e.baked.high == high && e.look == look;
    });
    if (it == recent_.end()) {
        recent_.push_front({look, bakeLook(look, low, high, kBakedLookBound)});
        ++stats_.lookCubesBuilt;
        if (recent_.size() > kCapacity) {
            recent_.pop_back();
        }
    } else if (it != recent_.begin()) {
        recent_.splice(recent_.begin(), recent_, it);
    }
    const BakedLook& baked = recent_.front().baked;
    if (!baked.cube) {
        return std::nullopt;
    }
    return Cube{sources_.cube(baked.cube), baked.cube->dimension, baked.low, baked.high};
}

}  // namespace tolvane::image::gl
