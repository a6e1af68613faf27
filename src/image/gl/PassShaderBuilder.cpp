#include "image/gl/PassShaderBuilder.h"

#include <algorithm>
#include <cmath>

#include "image/ColorLook.h"
#include "image/Image.h"
#include "image/RenderPlan.h"
#include "image/gl/PairedChroma.h"

namespace tolvane::image::gl {

namespace {

// GLSL has no infinity literal; extents beyond this are as good as endless.
float finiteOrLarge(double v) {
    constexpr double kLarge = 1e30;
    return static_cast<float>(std::clamp(v, -kLarge, kLarge));
}

// True when every position of `domain` lies inside `rect`, so the test can be left out.
bool covers(const Rect& rect, const Rect& domain) {
    return !domain.isInfinite() && !domain.isEmpty() && rect.intersection(domain) == domain;
}

}  // namespace

PassShaderBuilder::Key PassShaderBuilder::key(const Node& n, bool centred, const Rect& domain) {
    return {&n, centred, domain.x, domain.y, domain.width, domain.height};
}

// True when the node's colours are valid premultiplied values within 0...1, so their
// unpremultiplied form needs none of the extended-range handling.
bool PassShaderBuilder::unitRange(const Node& n) {
    auto found = unit_.find(&n);
    if (found != unit_.end()) {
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
                 n.kernel == kernelOf(BlendMode::multiply) || n.kernel == BlendKernel::sourceIn ||
                 n.kernel == BlendKernel::destinationIn) &&
                unitRange(*n.inputs[0]) && unitRange(*n.inputs[1]);
            break;
        default:
            break;
    }
    unit_.emplace(&n, u);
    return u;
}

// True when the node's colours are those of standard-range video pictures, mixed and moved:
// within 0...1 but for what the conversion from Y'CbCr puts beyond, which in pictures of the
// world is little. A cube over 0...1 widened by kVideoOvershoot on either side meets them;
// anything further out is clamped to the cube's edge.
bool PassShaderBuilder::nearUnitRange(const Node& n) {
    switch (n.kind) {
        case NodeKind::video:
            return n.video->transfer == VideoTransfer::sdr;
        case NodeKind::crop:
        case NodeKind::affine:
        case NodeKind::perspective:
        case NodeKind::clampToExtent:
        case NodeKind::keep:
            return nearUnitRange(*n.inputs[0]);
        case NodeKind::blend:
            return (n.kernel == kernelOf(BlendMode::normal) || n.kernel == BlendKernel::sourceIn ||
                    n.kernel == BlendKernel::destinationIn) &&
                   (unitRange(*n.inputs[0]) || nearUnitRange(*n.inputs[0])) &&
                   (unitRange(*n.inputs[1]) || nearUnitRange(*n.inputs[1]));
        default:
            return false;
    }
}

std::string PassShaderBuilder::uniform(const std::string& type, const std::string& name, int size,
                                       std::array<float, 9> v) {
    src_.declarations.push_back("uniform " + type + " " + name + ";");
    src_.uniforms.push_back({name, size, v});
    return name;
}
// One sampler per texture, however many functions read it: a pass has few units.
std::string PassShaderBuilder::sampler(const std::string& type, const std::string& name,
                                       GLenum target, GLuint tex) {
    for (const auto& existing : src_.samplers) {
        if (existing.target == target && existing.texture == tex) {
            return existing.name;
        }
    }
    src_.declarations.push_back("uniform " + type + " " + name + ";");
    src_.samplers.push_back({name, target, tex});
    return name;
}

std::string PassShaderBuilder::textureFunction(const std::string& f, const Material& m,
                                               bool centred, const Rect& domain) {
    if (!m.texture) {
        src_.functions += "vec4 " + f + "(vec2 p) { return vec4(0.0); }\n";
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
        const std::string fetch =
            m.opaque ? "vec4(texelFetch(" + s + ", i, 0).rgb, 1.0)" : "texelFetch(" + s + ", i, 0)";
        if (inside) {
            body += "    return " + fetch + ";";
        } else {
            body += "    vec4 v = " + fetch + ";\n    return insideRect(q, vec4(0.0, 0.0, " + r +
                    ".zw)) ? v : vec4(0.0);";
        }
        src_.functions += "vec4 " + f + "(vec2 p) {\n    " + body + "\n}\n";
        return f;
    }
    auto t = textureTransform(m);
    std::string s = sampler("sampler2D", f + "_t", GL_TEXTURE_2D, m.texture);
    std::string x = uniform("vec4", f + "_x", 4, {t[0], t[1], t[2], t[3]});
    src_.functions +=
        "vec4 " + f + "(vec2 p) { return texture(" + s + ", p * " + x + ".xy + " + x + ".zw); }\n";
    return f;
}

// `domain` holds the positions the function is called with (infinite when unknown).
std::string PassShaderBuilder::emit(const Node& n, bool passRoot, bool centred,
                                    const Rect& domain) {
    if (n.kind == NodeKind::pixels ||
        (!passRoot && textures_.needsTexture(n) && n.kind != NodeKind::video)) {
        return emitTexture(n, centred, domain);
    }
    // An upper layer clear over all of the domain changes nothing there.
    if (n.kind == NodeKind::blend && leaveOutClearLayers_ && keepsBackgroundUnderClear(n.kernel) &&
        !domain.isInfinite() && !domain.isEmpty() &&
        n.inputs[0]->extent.intersection(domain).isEmpty()) {
        return emit(*n.inputs[1], false, centred, domain);
    }
    // A frame's function only depends on whether its edge test is needed.
    const Rect& keyDomain =
        n.kind == NodeKind::video && !covers(n.extent, domain) ? Rect::infinite() : domain;
    auto found = names_.find(key(n, centred, keyDomain));
    if (found != names_.end()) {
        return found->second;
    }
    const std::string f = "n" + std::to_string(counter_++);
    if (isColorStep(n.kind)) {
        const std::string baked = bakedLookBody(n, f, centred, domain);
        if (!baked.empty()) {
            src_.functions += "vec4 " + f + "(vec2 p) {\n    " + baked + "\n}\n";
            names_.emplace(key(n, centred, keyDomain), f);
            return f;
        }
    }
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
                body = "return " + vec4u("_c", {n.color.r, n.color.g, n.color.b, n.color.a}) + ";";
            }
            break;
        case NodeKind::crop: {
            std::string c = in(0);
            std::string e =
                vec4u("_r", {finiteOrLarge(n.rect.minX()), finiteOrLarge(n.rect.minY()),
                             finiteOrLarge(n.rect.maxX()), finiteOrLarge(n.rect.maxY())});
            body = covers(n.rect, domain) ? "return " + c + "(p);"
                                          : "vec4 v = " + c + "(p);\n    return insideRect(p, " +
                                                e + ") ? v : vec4(0.0);";
            break;
        }
        case NodeKind::affine: {
            const auto& fw = n.transform;
            const bool shift = fw.a == 1 && fw.b == 0 && fw.c == 0 && fw.d == 1 &&
                               fw.tx == std::floor(fw.tx) && fw.ty == std::floor(fw.ty);
            std::string c =
                emit(*n.inputs[0], false, n.sampling == Sampling::nearest || (centred && shift),
                     Rect::infinite());
            const auto& t = n.inverse;
            std::string a = vec3u(
                "_a", {static_cast<float>(t.a), static_cast<float>(t.c), static_cast<float>(t.tx)});
            std::string b = vec3u(
                "_b", {static_cast<float>(t.b), static_cast<float>(t.d), static_cast<float>(t.ty)});
            body = "vec2 q = vec2(dot(" + a + ", vec3(p, 1.0)), dot(" + b + ", vec3(p, 1.0)));\n";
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
            body = "return blendKernel(" + std::to_string(static_cast<int>(n.kernel)) + ", " + s +
                   "(p), " + b + "(p));";
            break;
        }
        case NodeKind::toLinear:
            body = std::string("return ") +
                   (unitRange(*n.inputs[0]) ? "toLinearUnit(" : "toLinear(") + in(0) + "(p));";
            break;
        case NodeKind::fromLinear:
            body = std::string("return ") +
                   (unitRange(*n.inputs[0]) ? "fromLinearUnit(" : "fromLinear(") + in(0) + "(p));";
            break;
        case NodeKind::channelGain: {
            std::string c = in(0);
            std::string g =
                vec3u("_g", {static_cast<float>(n.values[0]), static_cast<float>(n.values[1]),
                             static_cast<float>(n.values[2])});
            body = "vec4 c = " + c + "(p);\n    return vec4(c.rgb * " + g + ", c.a);";
            break;
        }
        case NodeKind::vibrance: {
            std::string c = in(0);
            std::string a = uniform("float", f + "_v", 1, {static_cast<float>(n.values[0])});
            body = "return vibranceOf(" + c + "(p), " + a + ");";
            break;
        }
        case NodeKind::colorControls: {
            std::string c = in(0);
            std::string v =
                vec3u("_k", {static_cast<float>(n.values[0]), static_cast<float>(n.values[1]),
                             static_cast<float>(n.values[2])});
            body = "return colorControlsOf(" + c + "(p), " + v + ");";
            break;
        }
        case NodeKind::colorCube: {
            std::string c = in(0);
            std::string s =
                sampler("sampler3D", f + "_cube", GL_TEXTURE_3D, textures_.cubeTexture(n.cube));
            body = "return cubeOf(" + s + ", " + std::to_string(n.cube->dimension) + ".0, " + c +
                   "(p));";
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
        src_.functions += "vec4 " + f + "_mixed(vec2 p) {\n    " + body + "\n}\n";
        body = "return vec4(" + f + "_mixed(p).rgb, 1.0);";
    }
    src_.functions += "vec4 " + f + "(vec2 p) {\n    " + body + "\n}\n";
    names_.emplace(key(n, centred, keyDomain), f);
    return f;
}

// A node read from its texture; one function per way of reading, whatever the number
// of consumers and their domains.
std::string PassShaderBuilder::emitTexture(const Node& n, bool centred, const Rect& domain) {
    Material m;
    if (!textures_.material(n, m)) {
        ok_ = false;
        m = {};
    }
    const Rect keyDomain = covers(m.rect, domain) ? m.rect : Rect::infinite();
    auto found = names_.find(key(n, centred, keyDomain));
    if (found != names_.end()) {
        return found->second;
    }
    const std::string f = "n" + std::to_string(counter_++);
    names_.emplace(key(n, centred, keyDomain), textureFunction(f, m, centred, keyDomain));
    return f;
}

// One uniform block per table, however many functions read it.
std::string PassShaderBuilder::tableBlock(const std::string& name, GLuint buffer) {
    for (const UniformBuffer& b : src_.buffers) {
        if (b.buffer == buffer) {
            return b.block;
        }
    }
    // A uniform array indexed per pixel: on the software rasteriser three reads of it cost
    // half what three texel fetches of a table texture do.
    src_.declarations.push_back("layout(std140) uniform " + name + " { vec4 " + name + "_t[" +
                                std::to_string(kChannelTableSize) + "]; };");
    src_.buffers.push_back({name, buffer});
    return name;
}

std::string PassShaderBuilder::bakedLookBody(const Node& n, const std::string& f, bool centred,
                                             const Rect& domain) {
    // A run is baked whole or not at all: a part baked under steps computed exactly would
    // have its error magnified by them.
    if (computedRuns_.count(&n) > 0) {
        return {};
    }
    // The run goes down to the first node that is no colour step or is read from a texture.
    ColorLook look;
    std::vector<const Node*> run;
    const Node* below = &n;
    while (isColorStep(below->kind) && (below == &n || !textures_.needsTexture(*below))) {
        look.steps.insert(look.steps.begin(), ColorStep::of(*below));
        run.push_back(below);
        below = below->inputs[0].get();
    }
    // Only where whole texels are read: between them the look of the filtered colour is not
    // the filtered looks.
    if (centred) {
        Material m;
        if (textures_.lookedPixels(n, *below, look, m)) {
            const Rect keyDomain = covers(m.rect, domain) ? m.rect : Rect::infinite();
            return "return " + textureFunction(f + "_p", m, centred, keyDomain) + "(p);";
        }
    }
    const bool unit = unitRange(*below);
    std::optional<LookCubes::Baked> baked;
    if (look.changesColour() && below->unitAlpha && (unit || nearUnitRange(*below))) {
        baked = unit ? textures_.bakedLook(n, look, 0, 1)
                     : textures_.bakedLook(n, look, -kVideoOvershoot, 1 + kVideoOvershoot);
    }
    if (!baked) {
        computedRuns_.insert(run.begin(), run.end());
        return {};
    }
    const std::string c = emit(*below, false, centred, domain);
    if (const auto* table = std::get_if<LookCubes::Table>(&*baked)) {
        const std::string t = tableBlock(f + "_l", table->buffer) + "_t";
        const float scale = (kChannelTableSize - 1) / (table->high - table->low);
        const std::string m = uniform("vec4", f + "_lm", 4,
                                      {table->low, table->high, scale, 0.5f - table->low * scale});
        return "vec4 c = " + c + "(p);\n    ivec3 i = ivec3(clamp(unpremul(c), " + m + ".x, " + m +
               ".y) * " + m + ".z + " + m + ".w);\n    return vec4(vec3(" + t + "[i.r].r, " + t +
               "[i.g].g, " + t + "[i.b].b) * c.a, c.a);";
    }
    const auto* cube = std::get_if<LookCubes::Cube>(&*baked);
    const std::string s = sampler("sampler3D", f + "_l", GL_TEXTURE_3D, cube->texture);
    const float d = static_cast<float>(cube->dimension);
    const float scale = (d - 1) / (d * (cube->high - cube->low));
    const std::string m =
        uniform("vec4", f + "_lm", 4, {cube->low, cube->high, scale, 0.5f / d - cube->low * scale});
    return "return lookOf(" + s + ", " + m + ", " + c + "(p));";
}

// Reads each plane once, assembles Y'CbCr (or R'G'B') and alpha, and converts to the
// working space. Everything that changes from frame to frame is a uniform, so a stream
// of frames of one layout uses one program.
std::string PassShaderBuilder::videoBody(const Node& n, const std::string& f, bool centred,
                                         const Rect& domain) {
    const VideoFrame& v = *n.video;
    const auto& planes = textures_.videoPlanes(n);
    const YuvConversion k = yuvConversion(v.matrix, v.range, v.depth);
    Material lumaPlacement{0, n.extent, true, false};
    auto t = textureTransform(lumaPlacement);
    std::string x = uniform("vec4", f + "_x", 4, {t[0], t[1], t[2], t[3]});
    std::string e = uniform("vec4", f + "_e", 4,
                            {0, 0, static_cast<float>(v.width), static_cast<float>(v.height)});
    std::string scale = uniform("float", f + "_s", 1, {v.codeScale()});
    std::string body = "vec2 tc = p * " + x + ".xy + " + x + ".zw;\n";
    if (centred) {
        body += "    ivec2 i = clamp(ivec2(p), ivec2(0), ivec2(" + e + ".zw) - 1);\n";
        body += "    i.y = int(" + e + ".w) - 1 - i.y;\n";
    }
    const bool paired = pairsChromaPlanes(v);
    for (int i = 0; i < v.planeCount; ++i) {
        if (paired && i == v.components[2].plane) {
            continue;  // read with the Cb plane
        }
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
            const std::string c =
                uniform("vec4", f + "_c" + std::to_string(i), 4,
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
        if (paired && c == 2) {
            return "t" + std::to_string(v.components[1].plane) + ".g * " + scale;
        }
        return "t" + std::to_string(from.plane) + "." + "rgba"[from.channel] + " * " + scale;
    };
    const std::string neutral = off.empty() ? "0.0" : off + ".y";
    body += "    vec4 raw = vec4(" + component(0, "0.0") + ", " + component(1, neutral) + ", " +
            component(2, neutral) + ", " + component(3, "1.0") + ");\n";
    if (v.model == VideoColourModel::ycbcr) {
        std::array<float, 9> m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i * 3 + j] = k.m[i][j];
        std::string mat = uniform("mat3", f + "_m", 9, m);
        body +=
            "    vec3 rgb = " + mat + " * vec3(raw.x - " + off + ".x, raw.yz - " + off + ".y);\n";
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
        body += "    vec4 v = " + value + ";\n    return insideRect(p, " + e + ") ? v : vec4(0.0);";
    }
    return body;
}

PassSource clearPass() {
    PassSource s;
    s.mainBody = "    fragColor = vec4(0.0);\n";
    return s;
}

PassSource bokehBlurPass(const Node& n, const Material& input) {
    auto t = textureTransform(input);
    PassSource s;
    s.declarations = {"uniform sampler2D src;", "uniform vec4 srcX;", "uniform int reach;",
                      "uniform vec4 bokeh;"};
    s.samplers = {{"src", GL_TEXTURE_2D, input.texture}};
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
    return s;
}

PassSource gaussianBlurPass(double sigma, const Material& input, bool horizontal) {
    const float s2 = static_cast<float>(sigma * sigma);
    const float inv = 1.0f / gaussianNorm(sigma);
    const float reach = static_cast<float>(gaussianReach(sigma));
    auto t = textureTransform(input);
    PassSource s;
    s.declarations = {"uniform sampler2D src;", "uniform vec4 srcX;", "uniform int reach;",
                      "uniform vec2 gauss;"};
    s.samplers = {{"src", GL_TEXTURE_2D, input.texture}};
    s.uniforms = {
        {"srcX", 4, {t[0], t[1], t[2], t[3]}}, {"reach", -1, {reach}}, {"gauss", 2, {s2, inv}}};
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
}

std::string fragmentSource(GlslDialect dialect, const PassSource& s) {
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

}  // namespace tolvane::image::gl
