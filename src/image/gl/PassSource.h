#pragma once

#include <array>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "image/Geometry.h"

namespace tolvane::image::gl {

struct Uniform {
    std::string name;
    int size = 0;  // 1..4 floats, 9 for a row-major mat3, -1 for an int
    std::array<float, 9> v{};
};

// A uniform block of the fragment shader and the buffer it is read from.
struct UniformBuffer {
    std::string block;
    GLuint buffer = 0;
};

struct Sampler {
    std::string name;
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

// What one full-screen pass draws: the fragment shader's parts and the values it is run with.
struct PassSource {
    std::string functions;
    std::string mainBody;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<UniformBuffer> buffers;
    std::vector<std::string> declarations;
};

// A texture that holds a node's values over a working-space rectangle.
struct Material {
    GLuint texture = 0;  // 0: nothing needed, reads as transparent
    Rect rect;
    bool topRowFirst = false;
    bool pooled = true;
    bool opaque = false;  // alpha is 1 over the whole rect
};

// Scale and offset taking working-space positions to the material's texture coordinates.
inline std::array<float, 4> textureTransform(const Material& m) {
    const float w = static_cast<float>(m.rect.width), h = static_cast<float>(m.rect.height);
    const float x0 = static_cast<float>(m.rect.x), y0 = static_cast<float>(m.rect.y);
    if (m.topRowFirst) {
        return {1 / w, -1 / h, -x0 / w, 1 + y0 / h};
    }
    return {1 / w, 1 / h, -x0 / w, -y0 / h};
}

}  // namespace tolvane::image::gl
