#include "image/gl/LookedStills.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tolvane::image::gl {

namespace {

using LevelTable = std::array<std::array<std::uint8_t, 256>, 3>;

// The look's output for each 8-bit level in each channel, rounded to 8 bits; nothing where
// some output lies further beyond 0...1 than half a level, which the rounding would have
// taken off anyway: such a picture is off by at most one level.
std::optional<LevelTable> levelTable(const ColorLook& look) {
    constexpr float kHalfLevel = 0.5f / 255;
    LevelTable t{};
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        const color::Vec3 v = look.apply({x, x, x});
        for (int k = 0; k < 3; ++k) {
            if (!(v[k] >= -kHalfLevel && v[k] <= 1 + kHalfLevel)) {
                return std::nullopt;
            }
            t[k][i] = static_cast<std::uint8_t>(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255));
        }
    }
    return t;
}

}  // namespace

bool LookedStills::material(const Node& n, const ColorLook& look, Material& out) {
    const PixelBuffer& b = *n.pixels;
    const bool bgra = b.format == PixelFormat::bgra8;
    if (!b.opaque || !(bgra || b.format == PixelFormat::rgba8)) {
        return false;
    }
    auto it = std::find_if(stills_.begin(), stills_.end(), [&](const Still& s) {
        return s.buffer == n.pixels.get() && !s.owner.expired() && s.look == look;
    });
    if (it == stills_.end()) {
        stills_.push_back({n.pixels.get(), n.pixels, look, 0, false, 1, render_});
        return false;
    }
    Still& s = *it;
    if (s.drawnIn != render_) {
        ++s.renders;
        s.drawnIn = render_;
    }
    if (s.texture) {
        out = {s.texture, n.extent, true, true, true};
        return true;
    }
    if (s.refused || s.renders < kRendersBeforeUpload) {
        return false;
    }
    const std::optional<LevelTable> table = levelTable(look);
    if (!table) {
        s.refused = true;
        return false;
    }
    const std::size_t w = static_cast<std::size_t>(b.width);
    std::vector<std::uint8_t> looked(w * static_cast<std::size_t>(b.height) * 4);
    const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
    for (int row = 0; row < b.height; ++row) {
        const std::uint8_t* from = b.data() + static_cast<std::size_t>(row) * b.bytesPerRow;
        std::uint8_t* to = looked.data() + static_cast<std::size_t>(row) * w * 4;
        for (std::size_t x = 0; x < w; ++x, from += 4, to += 4) {
            to[red] = (*table)[0][from[red]];
            to[1] = (*table)[1][from[1]];
            to[blue] = (*table)[2][from[blue]];
            to[3] = 255;
        }
    }
    const GLuint tex = pool_.acquire(b.width, b.height, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width, b.height, bgra ? GL_BGRA : GL_RGBA,
                    GL_UNSIGNED_BYTE, looked.data());
    ++stats_.uploads;
    s.texture = tex;
    out = {tex, n.extent, true, true, true};
    return true;
}

std::size_t LookedStills::size() const {
    return static_cast<std::size_t>(
        std::count_if(stills_.begin(), stills_.end(), [](const Still& s) { return s.texture; }));
}

void LookedStills::endRender() {
    for (auto it = stills_.begin(); it != stills_.end();) {
        if (it->owner.expired() || it->drawnIn != render_) {
            if (it->texture) {
                pool_.release(it->texture);
            }
            it = stills_.erase(it);
        } else {
            ++it;
        }
    }
    ++render_;
}

}  // namespace tolvane::image::gl
