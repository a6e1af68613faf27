#include "image/gl/LookedStills.h"

#include <algorithm>
#include <cmath>

namespace tolvane::image::gl {

namespace {

constexpr float kHalfLevel = 0.5f / 255;
// The largest value of a shared-exponent texel (9-bit mantissas, 5-bit exponent of bias 15).
constexpr float kLargestShared = 65408;

// A texel of 9-bit mantissas under one 5-bit exponent, red lowest; `exponent` is frexp's of
// the largest channel, which no channel exceeds.
std::uint32_t sharedExponentTexel(const float c[3], int exponent) {
    // The largest channel's mantissa below 512: 2^(stored - 24) per step.
    int stored = std::max(exponent, -15) + 15;
    float scale = std::ldexp(1.0f, 24 - stored);
    const float largest = std::max({c[0], c[1], c[2]});
    if (static_cast<int>(largest * scale + 0.5f) >= 512) {
        ++stored;
        scale *= 0.5f;
    }
    std::uint32_t texel = static_cast<std::uint32_t>(stored) << 27;
    for (int k = 0; k < 3; ++k) {
        texel |= static_cast<std::uint32_t>(c[k] * scale + 0.5f) << (9 * k);
    }
    return texel;
}

}  // namespace

std::optional<LookedStills::Levels> LookedStills::levelsOf(const ColorLook& look) {
    Levels l{};
    bool withinUnit = true;
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        const color::Vec3 v = look.apply({x, x, x});
        for (int k = 0; k < 3; ++k) {
            if (!(v[k] >= -kHalfLevel && v[k] <= kLargestShared)) {
                return std::nullopt;
            }
            // Within half a level of 0...1 the rounding to 8 bits takes no more off.
            withinUnit = withinUnit && v[k] <= 1 + kHalfLevel;
            l.value[k][i] = std::max(v[k], 0.0f);
            std::frexp(l.value[k][i], &l.exponent[k][i]);
            // frexp gives 0 an exponent of 0, above that of any value below a half.
            l.exponent[k][i] = l.value[k][i] > 0 ? l.exponent[k][i] : -127;
        }
    }
    l.sharedExponent = !withinUnit;
    return l;
}

void LookedStills::lookedRows(const PixelBuffer& b, const Levels& l, int first, int count,
                              std::vector<std::uint32_t>& out) {
    const bool bgra = b.format == PixelFormat::bgra8;
    const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
    const std::size_t w = static_cast<std::size_t>(b.width);
    out.resize(w * static_cast<std::size_t>(count));
    std::uint32_t* to = out.data();
    for (int row = first; row < first + count; ++row) {
        const std::uint8_t* p = b.data() + static_cast<std::size_t>(row) * b.bytesPerRow;
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            const std::uint8_t r = p[red], g = p[1], bl = p[blue];
            if (l.sharedExponent) {
                const float c[3] = {l.value[0][r], l.value[1][g], l.value[2][bl]};
                const int e = std::max({l.exponent[0][r], l.exponent[1][g], l.exponent[2][bl]});
                *to++ = sharedExponentTexel(c, e);
            } else {
                const auto level = [](float v) {
                    return static_cast<std::uint32_t>(std::lround(std::min(v, 1.0f) * 255));
                };
                // Red in the lowest byte, as the upload's packed type reads it.
                *to++ = level(l.value[0][r]) | level(l.value[1][g]) << 8 |
                        level(l.value[2][bl]) << 16 | 0xFF000000u;
            }
        }
    }
}

bool LookedStills::material(const Node& n, const ColorLook& look, Material& out) {
    const PixelBuffer& b = *n.pixels;
    if (!b.opaque || !(b.format == PixelFormat::bgra8 || b.format == PixelFormat::rgba8)) {
        return false;
    }
    auto it = std::find_if(stills_.begin(), stills_.end(), [&](const Still& s) {
        return s.buffer == n.pixels.get() && !s.owner.expired() && s.look == look;
    });
    if (it == stills_.end()) {
        Still s{.buffer = n.pixels.get(), .owner = n.pixels, .look = look, .height = b.height};
        s.drawnIn = render_;
        stills_.push_back(std::move(s));
        return false;
    }
    Still& s = *it;
    if (s.drawnIn == render_) {
        // Drawn twice in one render: what the first time found holds.
        if (s.rowsSent == b.height) {
            out = {s.texture, n.extent, true, true, true};
            return true;
        }
        return false;
    }
    s.drawnIn = render_;
    if (++s.renders < kRendersBeforeUpload || s.refused) {
        return false;
    }
    if (!s.texture) {
        s.levels = levelsOf(look);
        if (!s.levels) {
            s.refused = true;
            return false;
        }
        s.texture =
            pool_.acquire(b.width, b.height, s.levels->sharedExponent ? GL_RGB9_E5 : GL_RGBA8);
    }
    if (s.rowsSent < b.height) {
        // A band of rows at each render: the whole picture at once would hold up one refresh.
        const int count = std::min((b.height + kBands - 1) / kBands, b.height - s.rowsSent);
        lookedRows(b, *s.levels, s.rowsSent, count, rows_);
        glBindTexture(GL_TEXTURE_2D, s.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (s.levels->sharedExponent) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, s.rowsSent, b.width, count, GL_RGB,
                            GL_UNSIGNED_INT_5_9_9_9_REV, rows_.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, s.rowsSent, b.width, count, GL_RGBA,
                            GL_UNSIGNED_INT_8_8_8_8_REV, rows_.data());
        }
        s.rowsSent += count;
        if (s.rowsSent < b.height) {
            return false;
        }
        ++stats_.uploads;
    }
    out = {s.texture, n.extent, true, true, true};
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
    // The band buffer serves the next still; with none on the way it goes.
    if (std::none_of(stills_.begin(), stills_.end(),
                     [](const Still& s) { return s.texture && s.rowsSent < s.height; })) {
        std::vector<std::uint32_t>().swap(rows_);
    }
    ++render_;
}

}  // namespace tolvane::image::gl
