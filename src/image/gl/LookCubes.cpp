#include "image/gl/LookCubes.h"

#include <algorithm>

namespace tolvane::image::gl {

LookCubes::~LookCubes() {
    for (Entry& e : recent_) {
        release(e);
    }
}

void LookCubes::release(Entry& e) {
    if (e.table) {
        glDeleteBuffers(1, &e.table);
        e.table = 0;
    }
}

void LookCubes::bake(Entry& e) {
    e.baked = true;
    ++stats_.lookCubesBuilt;
    if (e.look.perChannel()) {
        const ChannelTable t = bakeChannelTable(e.look, e.low, e.high, kBakedLookBound);
        if (!t.entries.empty()) {
            glGenBuffers(1, &e.table);
            glBindBuffer(GL_UNIFORM_BUFFER, e.table);
            glBufferData(GL_UNIFORM_BUFFER,
                         static_cast<GLsizeiptr>(t.entries.size() * sizeof(float)),
                         t.entries.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
            return;
        }
    }
    if (e.cubeToo) {
        e.bake = bakeLook(e.look, e.low, e.high, kBakedLookBound);
    }
}

std::optional<LookCubes::Baked> LookCubes::baked(const ColorLook& look, float low, float high,
                                                 bool cubeToo) {
    auto it = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& e) {
        return e.low == low && e.high == high && e.cubeToo == cubeToo && e.look == look;
    });
    if (it == recent_.end()) {
        recent_.push_front({look, low, high, render_, false, cubeToo, {}, 0});
        if (recent_.size() > kCapacity) {
            release(recent_.back());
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
        bake(e);
    }
    if (e.table) {
        return Table{e.table, e.low, e.high};
    }
    if (!e.bake.cube) {
        return std::nullopt;
    }
    return Cube{sources_.cube(e.bake.cube), e.bake.cube->dimension, e.bake.low, e.bake.high};
}

}  // namespace tolvane::image::gl
