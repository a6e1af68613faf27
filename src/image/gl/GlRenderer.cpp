#include "image/gl/GlRenderer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "image/HalfFloat.h"
#include "image/RenderPlan.h"
#include "image/gl/TexturePool.h"

namespace tolvane::image::gl {

namespace {

// GLSL has no infinity literal; extents beyond this are as good as endless.
float finiteOrLarge(double v) {
    constexpr double kLarge = 1e30;
    return static_cast<float>(std::clamp(v, -kLarge, kLarge));
}

struct Uniform {
    std::string name;
    int size = 0;  // 1..4 floats, 9 for a row-major mat3, -1 for an int
    std::array<float, 9> v{};
};

struct Sampler {
    std::string name;
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

struct PassSource {
    std::string functions;
    std::string mainBody;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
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

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    GLint location(const std::string& name) {
        auto it = locations.find(name);
        if (it != locations.end()) {
            return it->second;
        }
        GLint loc = glGetUniformLocation(id, name.c_str());
        locations.emplace(name, loc);
        return loc;
    }
};

GLuint compile(GLenum type, const std::string& source, std::string& error) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {0};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        error = std::string("shader compile failed: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

std::array<float, 4> textureTransform(const Material& m) {
    const float w = static_cast<float>(m.rect.width), h = static_cast<float>(m.rect.height);
    const float x0 = static_cast<float>(m.rect.x), y0 = static_cast<float>(m.rect.y);
    if (m.topRowFirst) {
        return {1 / w, -1 / h, -x0 / w, 1 + y0 / h};
    }
    return {1 / w, 1 / h, -x0 / w, -y0 / h};
}

}  // namespace

struct GlRenderer::Impl {
    GlslDialect dialect = GlslDialect::desktop330;
    TexturePool pool;
    std::unordered_map<std::string, Program> programs;
    std::unordered_map<const ColorCube*, std::pair<std::weak_ptr<const ColorCube>, GLuint>> cubes;
    // Results of `keep` nodes, held across renders while their node lives.
    struct Kept {
        std::weak_ptr<const Node> node;
        Material material;
    };
    std::unordered_map<const Node*, Kept> kept;
    GLuint vao = 0;
    GLuint fbo = 0;
    GLuint vertex = 0;
    RenderStats stats;
    std::string error;
    GLint maxTextureSize = 0;  // asked of the context on first need

    // Per render:
    const RenderPlan* plan = nullptr;
    std::unordered_map<const Node*, std::weak_ptr<const Node>> owners;
    std::unordered_map<const Node*, Material> materials;
    std::unordered_map<const Node*, std::vector<GLuint>> videoPlanes;
    // Uploaded source buffers, kept while the buffer lives: buffers are immutable, so a still
    // image under a moving layer is sent to the GPU once, not at every frame.
    struct Upload {
        std::weak_ptr<const void> buffer;
        std::vector<GLuint> textures;
    };
    std::unordered_map<const void*, Upload> uploads;

    const std::vector<GLuint>* uploaded(const void* buffer) {
        auto it = uploads.find(buffer);
        if (it == uploads.end()) {
            return nullptr;
        }
        if (it->second.buffer.expired()) {
            for (GLuint t : it->second.textures)
                pool.release(t);
            uploads.erase(it);
            return nullptr;
        }
        return &it->second.textures;
    }

    void dropDeadUploads() {
        for (auto it = uploads.begin(); it != uploads.end();) {
            if (it->second.buffer.expired()) {
                for (GLuint t : it->second.textures)
                    pool.release(t);
                it = uploads.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<GLuint> held;

    Impl() {
        glGenVertexArrays(1, &vao);
        glGenFramebuffers(1, &fbo);
    }
    ~Impl() {
        for (auto& [_, p] : programs) {
            glDeleteProgram(p.id);
        }
        for (auto& [_, c] : cubes) {
            glDeleteTextures(1, &c.second);
        }
        kept.clear();  // their textures belong to the pool, which deletes them
        uploads.clear();
        if (vertex) {
            glDeleteShader(vertex);
        }
        glDeleteFramebuffers(1, &fbo);
        glDeleteVertexArrays(1, &vao);
    }

    Program* program(const std::string& fragmentSource) {
        auto it = programs.find(fragmentSource);
        if (it != programs.end()) {
            return &it->second;
        }
        if (!vertex) {
            vertex = compile(GL_VERTEX_SHADER, vertexShader(dialect), error);
            if (!vertex) {
                return nullptr;
            }
        }
        GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, error);
        if (!fragment) {
            return nullptr;
        }
        GLuint id = glCreateProgram();
        glAttachShader(id, vertex);
        glAttachShader(id, fragment);
        glLinkProgram(id);
        glDeleteShader(fragment);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[4096] = {0};
            glGetProgramInfoLog(id, sizeof log - 1, nullptr, log);
            error = std::string("program link failed: ") + log;
            glDeleteProgram(id);
            return nullptr;
        }
        return &programs.emplace(fragmentSource, Program{id, {}}).first->second;
    }

    // ---- textures of sources ------------------------------------------------------------

    Material uploadPixels(const Node& n) {
        if (const auto* done = uploaded(n.pixels.get())) {
            return {done->front(), n.extent, true, true, n.pixels->opaque};
        }
        const PixelBuffer& b = *n.pixels;
        GLenum internal = GL_RGBA8, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
        const void* data = b.bytes.data();
        int rowLength = static_cast<int>(b.bytesPerRow / bytesPerPixel(b.format));
        std::vector<std::uint16_t> converted;
        if (!b.premultiplied && !b.opaque) {
            // Premultiply before filtering, as the working space is premultiplied; a half-float
            // copy keeps the products of 8- and 16-bit values close enough.
            converted.resize(static_cast<std::size_t>(b.width) * b.height * 4);
            for (int row = 0; row < b.height; ++row) {
                const std::uint8_t* p = b.bytes.data() + row * b.bytesPerRow;
                for (int x = 0; x < b.width; ++x) {
                    float c[4] = {0, 0, 0, 0};
                    switch (b.format) {
                        case PixelFormat::bgra8: {
                            const std::uint8_t* q = p + x * 4;
                            c[0] = q[2] / 255.0f, c[1] = q[1] / 255.0f, c[2] = q[0] / 255.0f;
                            c[3] = q[3] / 255.0f;
                            break;
                        }
                        case PixelFormat::rgba8: {
                            const std::uint8_t* q = p + x * 4;
                            for (int k = 0; k < 4; ++k)
                                c[k] = q[k] / 255.0f;
                            break;
                        }
                        case PixelFormat::rgba16: {
                            std::uint16_t v[4];
                            std::memcpy(v, p + x * 8, 8);
                            for (int k = 0; k < 4; ++k)
                                c[k] = v[k] / 65535.0f;
                            break;
                        }
                        case PixelFormat::rgba16f: {
                            std::uint16_t v[4];
                            std::memcpy(v, p + x * 8, 8);
                            for (int k = 0; k < 4; ++k)
                                c[k] = halfToFloat(v[k]);
                            break;
                        }
                    }
                    std::uint16_t* out =
                        &converted[(static_cast<std::size_t>(row) * b.width + x) * 4];
                    for (int k = 0; k < 3; ++k)
                        out[k] = floatToHalf(c[k] * c[3]);
                    out[3] = floatToHalf(c[3]);
                }
            }
            internal = GL_RGBA16F;
            type = GL_HALF_FLOAT;
            data = converted.data();
            rowLength = b.width;
        } else {
            switch (b.format) {
                case PixelFormat::bgra8:
                    format = GL_BGRA;
                    break;
                case PixelFormat::rgba8:
                    break;
                case PixelFormat::rgba16:
                    internal = GL_RGBA16;
                    type = GL_UNSIGNED_SHORT;
                    break;
                case PixelFormat::rgba16f:
                    internal = GL_RGBA16F;
                    type = GL_HALF_FLOAT;
                    break;
            }
        }
        GLuint tex = pool.acquire(b.width, b.height, internal);
        uploads[n.pixels.get()] = {std::weak_ptr<const void>(n.pixels), {tex}};
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width, b.height, format, type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        ++stats.uploads;
        return {tex, n.extent, true, true, b.opaque};
    }

    // One texture per plane, in the plane's own layout: no conversion on the CPU.
    const std::vector<GLuint>& uploadVideo(const Node& n) {
        auto it = videoPlanes.find(&n);
        if (it != videoPlanes.end()) {
            return it->second;
        }
        if (const auto* done = uploaded(n.video.get())) {
            return videoPlanes.emplace(&n, *done).first->second;
        }
        const VideoFrame& f = *n.video;
        if (maxTextureSize == 0) {
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        }
        if (f.width > maxTextureSize || f.height > maxTextureSize) {
            // The GPU cannot hold the planes: the render fails rather than showing nothing.
            error = "a video picture of " + std::to_string(f.width) + " x " +
                    std::to_string(f.height) + " is larger than the GPU's largest texture (" +
                    std::to_string(maxTextureSize) + ")";
            return videoPlanes.emplace(&n, std::vector<GLuint>(f.planeCount, 0)).first->second;
        }
        static constexpr GLenum kFormats[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
        static constexpr GLenum kInternal8[4] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
        static constexpr GLenum kInternal16[4] = {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16};
        std::vector<GLuint> planes;
        for (int i = 0; i < f.planeCount; ++i) {
            const VideoPlane& p = f.planes[i];
            const int w = f.planeWidthFor(i), h = f.planeHeightFor(i);
            const bool wide = p.bytesPerChannel == 2;
            const GLenum format = kFormats[p.channels - 1];
            const GLenum type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
            GLuint tex =
                pool.acquire(w, h, wide ? kInternal16[p.channels - 1] : kInternal8[p.channels - 1]);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_SWAP_BYTES, f.bigEndian && wide ? GL_TRUE : GL_FALSE);
            const auto texel = static_cast<std::ptrdiff_t>(p.channels * p.bytesPerChannel);
            if (p.stride > 0 && p.stride % texel == 0) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(p.stride / texel));
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, p.data);
            } else {
                // Rows that are not a whole number of samples apart, or stored bottom up.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                for (int row = 0; row < h; ++row) {
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, w, 1, format, type,
                                    p.data + static_cast<std::ptrdiff_t>(row) * p.stride);
                }
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
            planes.push_back(tex);
        }
        ++stats.uploads;
        uploads[n.video.get()] = {std::weak_ptr<const void>(n.video), planes};
        return videoPlanes.emplace(&n, std::move(planes)).first->second;
    }

    GLuint cubeTexture(const std::shared_ptr<const ColorCube>& cube) {
        auto it = cubes.find(cube.get());
        if (it != cubes.end()) {
            if (!it->second.first.expired()) {
                return it->second.second;
            }
            glDeleteTextures(1, &it->second.second);
            cubes.erase(it);
        }
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_3D, tex);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const int n = cube->dimension;
        // Half floats filter everywhere (float textures need an extension on GLES).
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA16F, n, n, n, 0, GL_RGBA, GL_FLOAT,
                     cube->entries.data());
        cubes.emplace(cube.get(), std::make_pair(std::weak_ptr<const ColorCube>(cube), tex));
        return tex;
    }

    // ---- planning -----------------------------------------------------------------------

    static bool isBlur(const Node& n) {
        return n.kind == NodeKind::gaussianBlur || n.kind == NodeKind::bokehBlur;
    }

    bool needsTexture(const Node& n) const {
        if (n.kind == NodeKind::pixels || n.kind == NodeKind::video) {
            return true;
        }
        if (isBlur(n)) {
            return true;
        }
        if (n.kind == NodeKind::keep) {
            return true;
        }
        return n.kind != NodeKind::constant && plan->consumers(&n) >= 2;
    }

    // A kept result from an earlier render that covers what this one needs.
    bool keptMaterial(const Node& n, Material& out) {
        auto it = kept.find(&n);
        if (it == kept.end()) {
            return false;
        }
        const auto live = it->second.node.lock();
        const Rect need = plan->region(&n);
        if (live.get() == &n && it->second.material.rect.intersection(need) == need) {
            out = it->second.material;
            ++stats.keptReused;
            return true;
        }
        pool.release(it->second.material.texture);
        kept.erase(it);
        return false;
    }

    void dropDeadKept() {
        for (auto it = kept.begin(); it != kept.end();) {
            if (it->second.node.expired()) {
                pool.release(it->second.material.texture);
                it = kept.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The texture of a node over its planned region, made on first need.
    bool material(const Node& n, Material& out) {
        auto it = materials.find(&n);
        if (it != materials.end()) {
            out = it->second;
            return true;
        }
        Material m;
        if (n.kind == NodeKind::pixels) {
            m = uploadPixels(n);
        } else if (n.kind == NodeKind::keep && keptMaterial(n, m)) {
            // drawn by an earlier render
        } else {
            const Rect r = plan->region(&n);
            m.rect = r;
            if (!r.isEmpty()) {
                m.texture =
                    pool.acquire(static_cast<int>(r.width), static_cast<int>(r.height), GL_RGBA16F);
                if (n.kind == NodeKind::keep) {
                    kept[&n] = {owners[&n], m};
                } else {
                    held.push_back(m.texture);
                }
                if (!drawNode(n, r, m.texture)) {
                    if (kept.erase(&n) > 0) {
                        pool.release(m.texture);
                    }
                    return false;
                }
            }
        }
        materials.emplace(&n, m);
        out = m;
        return true;
    }

    // ---- shader generation --------------------------------------------------------------

    struct Builder {
        Impl& r;
        PassSource src;
        // A node can be read at pixel centres (then whole texels are fetched without
        // filtering) and elsewhere, and over different sets of positions (its domain); each
        // way gets its own function.
        using Key = std::tuple<const Node*, bool, double, double, double, double>;
        std::map<Key, std::string> names;
        static Key key(const Node& n, bool centred, const Rect& domain) {
            return {&n, centred, domain.x, domain.y, domain.width, domain.height};
        }
        // True when the node's colours are valid premultiplied values within 0...1, so their
        // unpremultiplied form needs none of the extended-range handling.
        bool unitRange(const Node& n) {
            auto found = unit.find(&n);
            if (found != unit.end()) {
                return found->second;
            }
            bool u = false;
            switch (n.kind) {
                case NodeKind::pixels:
                    u = n.pixels->format != PixelFormat::rgba16f;
                    break;
                case NodeKind::constant:
                    u = n.color.a <= 1 && n.color.r >= 0 && n.color.g >= 0 && n.color.b >= 0 &&
                        n.color.r <= n.color.a && n.color.g <= n.color.a && n.color.b <= n.color.a;
                    break;
                case NodeKind::crop:
                case NodeKind::affine:
                case NodeKind::perspective:
                case NodeKind::clampToExtent:
                case NodeKind::keep:
                case NodeKind::toLinear:
                    u = unitRange(*n.inputs[0]);
                    break;
                case NodeKind::blend:
                    // Source-over, the masks and multiply mix their inputs' values with weights
                    // that keep them within the inputs' range.
                    u = (n.kernel == kernelOf(BlendMode::normal) ||
                         n.kernel == kernelOf(BlendMode::multiply) ||
                         n.kernel == BlendKernel::sourceIn ||
                         n.kernel == BlendKernel::destinationIn) &&
                        unitRange(*n.inputs[0]) && unitRange(*n.inputs[1]);
                    break;
                default:
                    break;
            }
            unit.emplace(&n, u);
            return u;
        }
        // True when every position of `domain` lies inside `rect`, so the test can be left out.
        static bool covers(const Rect& rect, const Rect& domain) {
            return !domain.isInfinite() && !domain.isEmpty() && rect.intersection(domain) == domain;
        }
        int counter = 0;
        bool ok = true;
        std::unordered_map<const Node*, bool> unit{};

        std::string uniform(const std::string& type, const std::string& name, int size,
                            std::array<float, 9> v) {
            src.declarations.push_back("uniform " + type + " " + name + ";");
            src.uniforms.push_back({name, size, v});
            return name;
        }
        // One sampler per texture, however many functions read it: a pass has few units.
        std::string sampler(const std::string& type, const std::string& name, GLenum target,
                            GLuint tex) {
            for (const auto& existing : src.samplers) {
                if (existing.target == target && existing.texture == tex) {
                    return existing.name;
                }
            }
            src.declarations.push_back("uniform " + type + " " + name + ";");
            src.samplers.push_back({name, target, tex});
            return name;
        }

        std::string textureFunction(const std::string& f, const Material& m, bool centred,
                                    const Rect& domain) {
            if (!m.texture) {
                src.functions += "vec4 " + f + "(vec2 p) { return vec4(0.0); }\n";
                return f;
            }
            if (centred) {
                // Reads at pixel centres hit texel centres exactly: a plain fetch gives the
                // same value as filtering, at a fraction of the cost on software rasterisers.
                std::string s = sampler("sampler2D", f + "_t", GL_TEXTURE_2D, m.texture);
                std::string r =
                    uniform("vec4", f + "_r", 4,
                            {static_cast<float>(m.rect.x), static_cast<float>(m.rect.y),
                             static_cast<float>(m.rect.width), static_cast<float>(m.rect.height)});
                // Fetched whatever the position and masked afterwards: texture reads inside
                // divergent branches are slow on software rasterisers (and lose implicit
                // derivatives on real hardware).
                const bool inside = covers(m.rect, domain);
                std::string body = "vec2 q = p - " + r + ".xy;\n";
                if (inside) {
                    // Positions are pixel centres inside the texture: truncation finds the texel.
                    body += m.topRowFirst ? "    ivec2 i = ivec2(q.x, " + r + ".w - q.y);\n"
                                          : "    ivec2 i = ivec2(q);\n";
                } else {
                    body += "    ivec2 i = clamp(ivec2(q), ivec2(0), ivec2(" + r + ".zw) - 1);\n";
                    if (m.topRowFirst) {
                        body += "    i.y = int(" + r + ".w) - 1 - i.y;\n";
                    }
                }
                // A known-opaque source gives the shader compiler a constant alpha, which
                // removes the alpha arithmetic of every stage and blend above it.
                const std::string fetch = m.opaque ? "vec4(texelFetch(" + s + ", i, 0).rgb, 1.0)"
                                                   : "texelFetch(" + s + ", i, 0)";
                if (inside) {
                    body += "    return " + fetch + ";";
                } else {
                    body += "    vec4 v = " + fetch +
                            ";\n    return insideRect(q, vec4(0.0, 0.0, " + r +
                            ".zw)) ? v : vec4(0.0);";
                }
                src.functions += "vec4 " + f + "(vec2 p) {\n    " + body + "\n}\n";
                return f;
            }
            auto t = textureTransform(m);
            std::string s = sampler("sampler2D", f + "_t", GL_TEXTURE_2D, m.texture);
            std::string x = uniform("vec4", f + "_x", 4, {t[0], t[1], t[2], t[3]});
            src.functions += "vec4 " + f + "(vec2 p) { return texture(" + s + ", p * " + x +
                             ".xy + " + x + ".zw); }\n";
            return f;
        }

        // `domain` holds the positions the function is called with (infinite when unknown).
        std::string emit(const Node& n, bool passRoot, bool centred, const Rect& domain) {
            if (n.kind == NodeKind::pixels ||
                (!passRoot && r.needsTexture(n) && n.kind != NodeKind::video)) {
                return emitTexture(n, centred, domain);
            }
            // A frame's function only depends on whether its edge test is needed.
            const Rect& keyDomain =
                n.kind == NodeKind::video && !covers(n.extent, domain) ? Rect::infinite() : domain;
            auto found = names.find(key(n, centred, keyDomain));
            if (found != names.end()) {
                return found->second;
            }
            const std::string f = "n" + std::to_string(counter++);
            std::string body;
            auto in = [&](std::size_t i) { return emit(*n.inputs[i], false, centred, domain); };
            auto vec4u = [&](const char* suffix, std::array<float, 9> v) {
                return uniform("vec4", f + suffix, 4, v);
            };
            auto vec3u = [&](const char* suffix, std::array<float, 9> v) {
                return uniform("vec3", f + suffix, 3, v);
            };
            switch (n.kind) {
                case NodeKind::pixels:  // read through emitTexture above
                    break;
                case NodeKind::video:
                    body = videoBody(n, f, centred, domain);
                    break;
                case NodeKind::constant:
                    if (n.extent.isEmpty()) {
                        body = "return vec4(0.0);";
                    } else {
                        body = "return " +
                               vec4u("_c", {n.color.r, n.color.g, n.color.b, n.color.a}) + ";";
                    }
                    break;
                case NodeKind::crop: {
                    std::string c = in(0);
                    std::string e =
                        vec4u("_r", {finiteOrLarge(n.rect.minX()), finiteOrLarge(n.rect.minY()),
                                     finiteOrLarge(n.rect.maxX()), finiteOrLarge(n.rect.maxY())});
                    body = covers(n.rect, domain)
                               ? "return " + c + "(p);"
                               : "vec4 v = " + c + "(p);\n    return insideRect(p, " + e +
                                     ") ? v : vec4(0.0);";
                    break;
                }
                case NodeKind::affine: {
                    const auto& fw = n.transform;
                    const bool shift = fw.a == 1 && fw.b == 0 && fw.c == 0 && fw.d == 1 &&
                                       fw.tx == std::floor(fw.tx) && fw.ty == std::floor(fw.ty);
                    std::string c = emit(*n.inputs[0], false,
                                         n.sampling == Sampling::nearest || (centred && shift),
                                         Rect::infinite());
                    const auto& t = n.inverse;
                    std::string a = vec3u("_a", {static_cast<float>(t.a), static_cast<float>(t.c),
                                                 static_cast<float>(t.tx)});
                    std::string b = vec3u("_b", {static_cast<float>(t.b), static_cast<float>(t.d),
                                                 static_cast<float>(t.ty)});
                    body = "vec2 q = vec2(dot(" + a + ", vec3(p, 1.0)), dot(" + b +
                           ", vec3(p, 1.0)));\n";
                    if (n.sampling == Sampling::nearest) {
                        body += "    q = floor(q) + 0.5;\n";
                    }
                    body += "    return " + c + "(q);";
                    break;
                }
                case NodeKind::perspective: {
                    std::string c = emit(*n.inputs[0], false, false, Rect::infinite());
                    std::array<float, 9> m{};
                    for (int i = 0; i < 9; ++i)
                        m[i] = static_cast<float>(n.homographyInverse.m[i]);
                    std::string h = uniform("mat3", f + "_h", 9, m);
                    body = "vec3 q = " + h + " * vec3(p, 1.0);\n    vec4 v = " + c +
                           "(q.xy / max(q.z, 1e-12));\n    return q.z > 1e-12 ? v : vec4(0.0);";
                    break;
                }
                case NodeKind::clampToExtent: {
                    const Rect& e = n.inputs[0]->extent;
                    // Clamped positions stay within the input's extent, unless it is narrower
                    // than a pixel (the clamp's bounds then cross).
                    const bool inside = !e.isInfinite() && e.width >= 1 && e.height >= 1;
                    std::string c = emit(*n.inputs[0], false, centred && e.integral() == e,
                                         inside ? e : Rect::infinite());
                    std::string u =
                        vec4u("_e", {finiteOrLarge(e.minX() + 0.5), finiteOrLarge(e.minY() + 0.5),
                                     finiteOrLarge(e.maxX() - 0.5), finiteOrLarge(e.maxY() - 0.5)});
                    body = "return " + c + "(clamp(p, " + u + ".xy, " + u + ".zw));";
                    break;
                }
                case NodeKind::blend: {
                    std::string s = in(0), b = in(1);
                    body = "return blendKernel(" + std::to_string(static_cast<int>(n.kernel)) +
                           ", " + s + "(p), " + b + "(p));";
                    break;
                }
                case NodeKind::toLinear:
                    body = std::string("return ") +
                           (unitRange(*n.inputs[0]) ? "toLinearUnit(" : "toLinear(") + in(0) +
                           "(p));";
                    break;
                case NodeKind::fromLinear:
                    body = std::string("return ") +
                           (unitRange(*n.inputs[0]) ? "fromLinearUnit(" : "fromLinear(") + in(0) +
                           "(p));";
                    break;
                case NodeKind::channelGain: {
                    std::string c = in(0);
                    std::string g = vec3u(
                        "_g", {static_cast<float>(n.values[0]), static_cast<float>(n.values[1]),
                               static_cast<float>(n.values[2])});
                    body = "vec4 c = " + c + "(p);\n    return vec4(c.rgb * " + g + ", c.a);";
                    break;
                }
                case NodeKind::vibrance: {
                    std::string c = in(0);
                    std::string a =
                        uniform("float", f + "_v", 1, {static_cast<float>(n.values[0])});
                    body = "return vibranceOf(" + c + "(p), " + a + ");";
                    break;
                }
                case NodeKind::colorControls: {
                    std::string c = in(0);
                    std::string v = vec3u(
                        "_k", {static_cast<float>(n.values[0]), static_cast<float>(n.values[1]),
                               static_cast<float>(n.values[2])});
                    body = "return colorControlsOf(" + c + "(p), " + v + ");";
                    break;
                }
                case NodeKind::colorCube: {
                    std::string c = in(0);
                    std::string s =
                        sampler("sampler3D", f + "_cube", GL_TEXTURE_3D, r.cubeTexture(n.cube));
                    body = "return cubeOf(" + s + ", " + std::to_string(n.cube->dimension) +
                           ".0, " + c + "(p));";
                    break;
                }
                case NodeKind::finalColor: {
                    std::string c = in(0);
                    const auto& fc = n.finalColor;
                    if (fc.isIdentity()) {
                        body = "return finalColorIdentityOf(" + c + "(p));";
                        break;
                    }
                    std::string pw = vec3u("_p", {fc.curvePow[0], fc.curvePow[1], fc.curvePow[2]});
                    std::string ml = vec3u("_m", {fc.curveMul[0], fc.curveMul[1], fc.curveMul[2]});
                    std::string ad = vec3u("_o", {fc.curveAdd[0], fc.curveAdd[1], fc.curveAdd[2]});
                    body = "return finalColorOf(" + c + "(p), " + pw + ", " + ml + ", " + ad + ");";
                    break;
                }
                case NodeKind::gaussianBlur:
                case NodeKind::bokehBlur:
                    // Blurs are drawn by their own passes; as a pass root they never get here.
                    body = "return vec4(0.0);";
                    break;
                case NodeKind::keep:
                    body = "return " + in(0) + "(p);";
                    break;
            }
            if (n.kind == NodeKind::blend && n.opaque && covers(n.extent, domain)) {
                // The blend's alpha is 1 wherever it is read: said as a constant, it lets the
                // compiler drop the alpha arithmetic (and the divisions by alpha) above it.
                src.functions += "vec4 " + f + "_mixed(vec2 p) {\n    " + body + "\n}\n";
                body = "return vec4(" + f + "_mixed(p).rgb, 1.0);";
            }
            src.functions += "vec4 " + f + "(vec2 p) {\n    " + body + "\n}\n";
            names.emplace(key(n, centred, keyDomain), f);
            return f;
        }

        // A node read from its texture; one function per way of reading, whatever the number
        // of consumers and their domains.
        std::string emitTexture(const Node& n, bool centred, const Rect& domain) {
            Material m;
            if (!r.material(n, m)) {
                ok = false;
                m = {};
            }
            const Rect keyDomain = covers(m.rect, domain) ? m.rect : Rect::infinite();
            auto found = names.find(key(n, centred, keyDomain));
            if (found != names.end()) {
                return found->second;
            }
            const std::string f = "n" + std::to_string(counter++);
            names.emplace(key(n, centred, keyDomain), textureFunction(f, m, centred, keyDomain));
            return f;
        }

        // Reads each plane once, assembles Y'CbCr (or R'G'B') and alpha, and converts to the
        // working space. Everything that changes from frame to frame is a uniform, so a stream
        // of frames of one layout uses one program.
        std::string videoBody(const Node& n, const std::string& f, bool centred,
                              const Rect& domain) {
            const VideoFrame& v = *n.video;
            const auto& planes = r.uploadVideo(n);
            const YuvConversion k = yuvConversion(v.matrix, v.range, v.depth);
            Material lumaPlacement{0, n.extent, true, false};
            auto t = textureTransform(lumaPlacement);
            std::string x = uniform("vec4", f + "_x", 4, {t[0], t[1], t[2], t[3]});
            std::string e =
                uniform("vec4", f + "_e", 4,
                        {0, 0, static_cast<float>(v.width), static_cast<float>(v.height)});
            std::string scale = uniform("float", f + "_s", 1, {v.codeScale()});
            std::string body = "vec2 tc = p * " + x + ".xy + " + x + ".zw;\n";
            if (centred) {
                body += "    ivec2 i = clamp(ivec2(p), ivec2(0), ivec2(" + e + ".zw) - 1);\n";
                body += "    i.y = int(" + e + ".w) - 1 - i.y;\n";
            }
            for (int i = 0; i < v.planeCount; ++i) {
                const std::string s =
                    sampler("sampler2D", f + "_p" + std::to_string(i), GL_TEXTURE_2D, planes[i]);
                std::string read;
                if (v.planeWidthFor(i) == v.width && v.planeHeightFor(i) == v.height) {
                    // Full-size planes are read at pixel centres by a plain fetch.
                    read = centred ? "texelFetch(" + s + ", i, 0)" : "texture(" + s + ", tc)";
                } else {
                    // Chroma is read where its samples sit, from picture to plane coordinates.
                    const PlaneMapping m = v.planeMappingFor(i);
                    const double pw = v.planeWidthFor(i), ph = v.planeHeightFor(i);
                    const std::string c = uniform(
                        "vec4", f + "_c" + std::to_string(i), 4,
                        {static_cast<float>(v.width * m.scaleX / pw),
                         static_cast<float>(v.height * m.scaleY / ph),
                         static_cast<float>(m.offsetX / pw), static_cast<float>(m.offsetY / ph)});
                    read = "texture(" + s + ", tc * " + c + ".xy + " + c + ".zw)";
                }
                body += "    vec4 t" + std::to_string(i) + " = " + read + ";\n";
            }
            std::string off;
            if (v.model == VideoColourModel::ycbcr) {
                off = uniform("vec2", f + "_o", 2, {k.yOffset, k.cOffset});
            }
            const auto component = [&](int c, const std::string& missing) {
                const VideoComponent& from = v.components[c];
                if (!from.present()) {
                    return missing;
                }
                return "t" + std::to_string(from.plane) + "." + "rgba"[from.channel] + " * " +
                       scale;
            };
            const std::string neutral = off.empty() ? "0.0" : off + ".y";
            body += "    vec4 raw = vec4(" + component(0, "0.0") + ", " + component(1, neutral) +
                    ", " + component(2, neutral) + ", " + component(3, "1.0") + ");\n";
            if (v.model == VideoColourModel::ycbcr) {
                std::array<float, 9> m{};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        m[i * 3 + j] = k.m[i][j];
                std::string mat = uniform("mat3", f + "_m", 9, m);
                body += "    vec3 rgb = " + mat + " * vec3(raw.x - " + off + ".x, raw.yz - " + off +
                        ".y);\n";
            } else {
                body += "    vec3 rgb = raw.xyz;\n";
            }
            if (v.transfer == VideoTransfer::pq) {
                body += "    rgb = linearToSrgb(bt2020ToSrgbPrimaries(pqToRelative(rgb)));\n";
            } else if (v.transfer == VideoTransfer::hlg) {
                body += "    rgb = linearToSrgb(bt2020ToSrgbPrimaries(hlgToRelative(rgb)));\n";
            }
            const std::string value =
                v.hasAlpha() ? "premul(rgb, clamp(raw.w, 0.0, 1.0))" : "vec4(rgb, 1.0)";
            if (covers(n.extent, domain)) {
                body += "    return " + value + ";";
            } else {
                body += "    vec4 v = " + value + ";\n    return insideRect(p, " + e +
                        ") ? v : vec4(0.0);";
            }
            return body;
        }
    };

    std::string fragmentSource(const PassSource& s) const {
        std::string out = shaderPrologue(dialect);
        out += "out vec4 fragColor;\nuniform vec2 u_origin;\n";
        for (const auto& d : s.declarations) {
            out += d + "\n";
        }
        out += shaderLibrary();
        out += s.functions;
        out += "void main() {\n    vec2 p = u_origin + gl_FragCoord.xy;\n" + s.mainBody + "}\n";
        return out;
    }

    // Runs one full-screen pass into `target` (0 = the caller's framebuffer `fb`).
    bool runPass(const PassSource& s, GLuint targetTexture, GLuint fb, int vx, int vy, int w, int h,
                 const Rect& region) {
        Program* p = program(fragmentSource(s));
        if (!p) {
            return false;
        }
        if (targetTexture) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   targetTexture, 0);
            stats.intermediatePixels += static_cast<std::size_t>(w) * h;
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, fb);
        }
        glViewport(vx, vy, w, h);
        glUseProgram(p->id);
        glUniform2f(p->location("u_origin"), static_cast<float>(region.x - vx),
                    static_cast<float>(region.y - vy));
        for (const auto& u : s.uniforms) {
            GLint loc = p->location(u.name);
            switch (u.size) {
                case -1:
                    glUniform1i(loc, static_cast<int>(u.v[0]));
                    break;
                case 1:
                    glUniform1f(loc, u.v[0]);
                    break;
                case 2:
                    glUniform2f(loc, u.v[0], u.v[1]);
                    break;
                case 3:
                    glUniform3f(loc, u.v[0], u.v[1], u.v[2]);
                    break;
                case 4:
                    glUniform4f(loc, u.v[0], u.v[1], u.v[2], u.v[3]);
                    break;
                case 9:
                    glUniformMatrix3fv(loc, 1, GL_TRUE, u.v.data());
                    break;
                default:
                    break;
            }
        }
        for (std::size_t i = 0; i < s.samplers.size(); ++i) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glBindTexture(s.samplers[i].target, s.samplers[i].texture);
            glUniform1i(p->location(s.samplers[i].name), static_cast<GLint>(i));
        }
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glActiveTexture(GL_TEXTURE0);
        ++stats.passes;
        return true;
    }

    // Draws node `n` over `region` into a pooled texture, or into framebuffer `fb` at (vx, vy).
    bool drawNode(const Node& n, const Rect& region, GLuint texture, GLuint fb = 0, int vx = 0,
                  int vy = 0) {
        const int w = static_cast<int>(region.width), h = static_cast<int>(region.height);
        if (isBlur(n)) {
            return drawBlur(n, region, texture, fb, vx, vy);
        }
        Builder b{*this, {}, {}, 0, true};
        std::string root = b.emit(n, true, true, region);
        if (!b.ok) {
            return false;
        }
        b.src.mainBody = "    fragColor = " + root + "(p);\n";
        return runPass(b.src, texture, fb, vx, vy, w, h, region);
    }

    bool drawBlur(const Node& n, const Rect& outRect, GLuint texture, GLuint fb, int vx, int vy) {
        const Node& input = *n.inputs[0];
        const Rect inRect = rasterRegion(inputRegion(n, outRect, 0), input.extent);
        Material src;
        if (input.kind == NodeKind::pixels ||
            (needsTexture(input) && input.kind != NodeKind::video)) {
            if (!material(input, src))
                return false;
        } else {
            src.rect = inRect;
            if (!inRect.isEmpty()) {
                src.texture = pool.acquire(static_cast<int>(inRect.width),
                                           static_cast<int>(inRect.height), GL_RGBA16F);
                held.push_back(src.texture);
                if (!drawNode(input, inRect, src.texture))
                    return false;
            }
        }
        const int w = static_cast<int>(outRect.width), h = static_cast<int>(outRect.height);
        if (!src.texture) {
            // Nothing to blur: the output is transparent.
            PassSource clear;
            clear.mainBody = "    fragColor = vec4(0.0);\n";
            return runPass(clear, texture, fb, vx, vy, w, h, outRect);
        }
        auto t = textureTransform(src);
        if (n.kind == NodeKind::bokehBlur) {
            PassSource s;
            s.declarations = {"uniform sampler2D src;", "uniform vec4 srcX;", "uniform int reach;",
                              "uniform vec4 bokeh;"};
            s.samplers = {{"src", GL_TEXTURE_2D, src.texture}};
            s.uniforms = {{"srcX", 4, {t[0], t[1], t[2], t[3]}},
                          {"reach", -1, {static_cast<float>(bokehReach(n.values[0], n.values[3]))}},
                          {"bokeh",
                           4,
                           {static_cast<float>(n.values[0]), static_cast<float>(n.values[1]),
                            static_cast<float>(n.values[2]), static_cast<float>(n.values[3])}}};
            s.mainBody = R"(    vec4 acc = vec4(0.0);
    float sum = 0.0;
    for (int v = -reach; v <= reach; ++v) {
        for (int u = -reach; u <= reach; ++u) {
            float d = sqrt(float(u * u + v * v));
            float w = bokehWeight(d, bokeh.x, bokeh.y, bokeh.z, bokeh.w);
            if (w <= 0.0) continue;
            acc += w * texture(src, (p + vec2(float(u), float(v))) * srcX.xy + srcX.zw);
            sum += w;
        }
    }
    fragColor = acc / sum;
)";
            return runPass(s, texture, fb, vx, vy, w, h, outRect);
        }
        const double sigma = n.values[0];
        const float s2 = static_cast<float>(sigma * sigma);
        const float inv = 1.0f / gaussianNorm(sigma);
        const float reach = static_cast<float>(gaussianReach(sigma));
        auto pass = [&](const Material& from, bool horizontal) {
            auto tt = textureTransform(from);
            PassSource s;
            s.declarations = {"uniform sampler2D src;", "uniform vec4 srcX;", "uniform int reach;",
                              "uniform vec2 gauss;"};
            s.samplers = {{"src", GL_TEXTURE_2D, from.texture}};
            s.uniforms = {{"srcX", 4, {tt[0], tt[1], tt[2], tt[3]}},
                          {"reach", -1, {reach}},
                          {"gauss", 2, {s2, inv}}};
            s.mainBody = std::string(R"(    vec4 acc = vec4(0.0);
    for (int k = -reach; k <= reach; ++k) {
        float w = exp(-0.5 * float(k * k) / gauss.x) * gauss.y;
        acc += w * texture(src, (p + )") +
                         (horizontal ? "vec2(float(k), 0.0)" : "vec2(0.0, float(k))") +
                         R"() * srcX.xy + srcX.zw);
    }
    fragColor = acc;
)";
            return s;
        };
        // Horizontal pass over the input's rows, limited to the output's columns.
        const Rect midRect{outRect.x, inRect.y, outRect.width, inRect.height};
        Material mid{pool.acquire(w, static_cast<int>(midRect.height), GL_RGBA16F), midRect, false,
                     true};
        held.push_back(mid.texture);
        if (!runPass(pass(src, true), mid.texture, 0, 0, 0, w, static_cast<int>(midRect.height),
                     midRect)) {
            return false;
        }
        return runPass(pass(mid, false), texture, fb, vx, vy, w, h, outRect);
    }

    void endRender() {
        for (GLuint t : held) {
            pool.release(t);
        }
        held.clear();
        owners.clear();
        dropDeadKept();
        materials.clear();
        videoPlanes.clear();
        dropDeadUploads();
        plan = nullptr;
    }
};

GlRenderer::GlRenderer(GlslDialect dialect) : impl_(std::make_unique<Impl>()) {
    impl_->dialect = dialect;
}
GlRenderer::~GlRenderer() = default;

bool GlRenderer::render(const Image& image, const Rect& region, GLuint framebuffer, int x, int y) {
    impl_->stats = {};
    impl_->error.clear();
    const Rect r = region.integral();
    if (r.isEmpty() || r.isInfinite()) {
        return true;
    }
    RenderPlan plan(image.node(), r);
    impl_->plan = &plan;
    // Kept results are remembered by a weak reference to their node, so that a node freed
    // and another made at the same address is never mistaken for it.
    std::function<void(const NodePtr&)> index = [&](const NodePtr& n) {
        if (impl_->owners.emplace(n.get(), n).second) {
            for (const auto& in : n->inputs) {
                index(in);
            }
        }
    };
    index(image.node());
    bool ok;
    if (image.isEmpty() || plan.region(image.node().get()) != r) {
        // Parts of the region outside the image's extent are transparent; draw them as such,
        // then the image over its own part.
        Impl::Builder clear{*impl_, {}, {}, 0, true};
        clear.src.mainBody = "    fragColor = vec4(0.0);\n";
        ok = impl_->runPass(clear.src, 0, framebuffer, x, y, static_cast<int>(r.width),
                            static_cast<int>(r.height), r);
        const Rect inside = plan.region(image.node().get());
        if (ok && !inside.isEmpty()) {
            ok = impl_->drawNode(*image.node(), inside, 0, framebuffer,
                                 x + static_cast<int>(inside.x - r.x),
                                 y + static_cast<int>(inside.y - r.y));
        }
    } else {
        ok = impl_->drawNode(*image.node(), r, 0, framebuffer, x, y);
    }
    impl_->endRender();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return ok && impl_->error.empty();
}

FloatRaster GlRenderer::renderToRaster(const Image& image, const Rect& region) {
    const Rect r = region.integral();
    if (r.isEmpty() || r.isInfinite()) {
        return {};
    }
    const int w = static_cast<int>(r.width), h = static_cast<int>(r.height);
    GLuint tex = impl_->pool.acquire(w, h, GL_RGBA32F);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    FloatRaster out;
    if (render(image, r, fb, 0, 0)) {
        out = FloatRaster(w, h, r.x, r.y);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.rgba.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    impl_->pool.release(tex);
    return out;
}

const RenderStats& GlRenderer::lastStats() const {
    return impl_->stats;
}
const std::string& GlRenderer::lastError() const {
    return impl_->error;
}
std::size_t GlRenderer::textureAllocations() const {
    return impl_->pool.allocations();
}
std::size_t GlRenderer::cachedPrograms() const {
    return impl_->programs.size();
}
std::size_t GlRenderer::keptTextures() const {
    return impl_->kept.size();
}
std::size_t GlRenderer::uploadedSources() const {
    return impl_->uploads.size();
}

}  // namespace tolvane::image::gl
