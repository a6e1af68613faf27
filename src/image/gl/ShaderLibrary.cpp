/*
 * Provides the GLSL text that every pass shares: a version and precision prologue picked by
 * dialect, a vertex shader that covers the viewport with one triangle built from the vertex index
 * alone, and a library of fragment helpers. The helpers cover premultiplied colour, sRGB and video
 * transfer curves, layer blending, colour adjustments, cube lookups and bokeh weights. None of the
 * three functions reads GL state or shared mutable data, and the library is built once and handed
 * out by reference. The library text has no #version line, and GLSL requires that line first, so
 * the library can only be placed after a prologue.
 */
#include "image/gl/ShaderLibrary.h"

namespace tolvane::image::gl {

// GLSL ES fragment shaders have no default float precision and no default for sampler3D, so the ES
// prologue declares highp for float, int and both sampler types. Without these declarations, the
// 3D samplers used by the cube and look helpers would not compile.
std::string shaderPrologue(GlslDialect dialect) {
    // The code tests only for es300; every other dialect falls through to the desktop prologue.
    if (dialect == GlslDialect::es300) {
        return "#version 300 es\nprecision highp float;\nprecision highp int;\n"
               "precision highp sampler2D;\nprecision highp sampler3D;\n";
    }
    // The desktop core profile needs no precision statements, because precision qualifiers have no
    // effect there.
    return "#version 330 core\n";
}

// The vertex shader needs no vertex buffer or attributes. For gl_VertexID 0, 1 and 2, the bit
// operations give v = (0,0), (2,0) and (0,2), which map to clip positions (-1,-1), (3,-1) and
// (-1,3). That one triangle contains the whole -1...1 square, so drawing these three vertices
// shades every pixel of the target once, with no diagonal seam between two triangles.
std::string vertexShader(GlslDialect dialect) {
    // The prologue is concatenated in front because #version must open the source.
    return shaderPrologue(dialect) + R"(
void main() {
    vec2 v = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(v * 2.0 - 1.0, 0.0, 1.0);
}
)";
}

// The extended-range sRGB curves bring large arguments into the fitted 0...1 span with a
// power-of-two factor k, then multiply back by f = k^-2.4 when decoding or k^(-1/2.4) when
// encoding. For example, decoding 2.0 gives t ≈ 1.948, which is over 1, so k = 1/8 and f = 8^2.4 ≈
// 147.03; the result is 147.03 times the fitted power of 0.2435. Signs are stripped with abs and
// restored with sign, so negative values mirror positive ones.
const std::string& shaderLibrary() {
    // blendKernel computes kernels 23 and 24 and a few separable modes in closed premultiplied
    // form. It sends every other kernel to blendFunction on straight colours, which handles its
    // non-separable modes itself and otherwise applies bSep per channel. An unlisted mode number
    // reaches bSep's fallback and returns the upper colour cs. cubeOf maps 0...1 onto texel
    // centres: for n = 33, 0 becomes 0.5/33 and 1 becomes 32.5/33. lookOf keeps the input alpha
    // and takes only rgb from the cube.
    static const std::string text = R"GLSL(
vec3 unpremul(vec4 c) { return c.a > 0.0 ? c.rgb * (1.0 / c.a) : vec3(0.0); }
vec4 premul(vec3 c, float a) { return vec4(c * a, a); }
// r holds the rectangle's minimum and maximum corners; NaN positions are outside.
bool insideRect(vec2 p, vec4 r) { return all(greaterThanEqual(p, r.xy)) && all(lessThan(p, r.zw)); }

// The sRGB transfer curves without pow(): on software rasterisers a pow costs as much as a
// texture fetch, and a frame can hold several colour stages. Each curve's power segment is a
// degree-5 polynomial in a root of its argument (relative error of the power below 2.2e-5, of
// the encoded value below 5e-5 next to the break point; the half-float working space steps by
// 4.9e-4). Extended-range arguments are scaled into the fitted interval by powers of two and
// the result scaled back by the exact factor, over three steps: far enough for anything a
// half-float can hold or become (decoded values to 3.2e6, encoded inputs to 1.6e7); larger
// values saturate there.
vec3 srgbDecodePower(vec3 t) {  // t^2.4 for t in [0.0895, 1]
    vec3 s = sqrt(t);
    vec3 p = 0.0358956641 + s * (1.33503244 + s * (-0.797718864 + s * (0.752246156 +
             s * (-0.431756426 + s * 0.10631175))));
    return t * t * p;
}
vec3 srgbEncodePower(vec3 x) {  // x^(1/2.4) for x in [0.0031308, 1]
    vec3 q = sqrt(sqrt(x));
    return -0.00531918026 + q * (0.146149174 + q * (1.21986481 + q * (-0.603770023 +
           q * (0.324513842 + q * -0.0814603813))));
}
vec3 srgbToLinear(vec3 c) {
    vec3 x = abs(c);
    vec3 t = (x + 0.055) * (1.0 / 1.055);
    bvec3 over1 = greaterThan(t, vec3(1.0));
    bvec3 over8 = greaterThan(t, vec3(8.0));
    bvec3 over64 = greaterThan(t, vec3(64.0));
    vec3 k = mix(mix(mix(vec3(1.0), vec3(0.125), over1), vec3(0.015625), over8),
                 vec3(0.001953125), over64);
    vec3 f = mix(mix(mix(vec3(1.0), vec3(147.033389), over1), vec3(21618.8176), over8),
                 vec3(3178688.03), over64);
    vec3 y = f * srgbDecodePower(min(t * k, 1.0));
    y = mix(y, x * (1.0 / 12.92), lessThanEqual(x, vec3(0.04045)));
    return sign(c) * y;
}
vec3 linearToSrgb(vec3 c) {
    vec3 x = abs(c);
    bvec3 over1 = greaterThan(x, vec3(1.0));
    bvec3 over256 = greaterThan(x, vec3(256.0));
    bvec3 over65536 = greaterThan(x, vec3(65536.0));
    vec3 k = mix(mix(mix(vec3(1.0), vec3(1.0 / 256.0), over1), vec3(1.0 / 65536.0), over256),
                 vec3(1.0 / 16777216.0), over65536);
    vec3 f = mix(mix(mix(vec3(1.0), vec3(10.0793684), over1), vec3(101.593667), over256),
                 vec3(1024.0), over65536);
    vec3 y = 1.055 * f * srgbEncodePower(min(x * k, 1.0)) - 0.055;
    y = mix(y, x * 12.92, lessThanEqual(x, vec3(0.0031308)));
    return sign(c) * y;
}
vec4 toLinear(vec4 c) { return premul(srgbToLinear(unpremul(c)), c.a); }
vec4 fromLinear(vec4 c) { return premul(linearToSrgb(unpremul(c)), c.a); }
// For colours known to lie within 0...1 (valid premultiplied values of unsigned normalised
// sources, whose producers keep colour at or below alpha): no sign or range handling.
vec4 toLinearUnit(vec4 c) {
    vec3 x = min(unpremul(c), 1.0);
    vec3 y = srgbDecodePower((x + 0.055) * (1.0 / 1.055));
    return premul(mix(y, x * (1.0 / 12.92), lessThanEqual(x, vec3(0.04045))), c.a);
}
vec4 fromLinearUnit(vec4 c) {
    vec3 x = min(unpremul(c), 1.0);
    vec3 y = 1.055 * srgbEncodePower(x) - 0.055;
    return premul(mix(y, x * 12.92, lessThanEqual(x, vec3(0.0031308))), c.a);
}

// High-dynamic-range video to linear light relative to a 203 cd/m^2 reference white.
vec3 pqToRelative(vec3 e) {
    vec3 p = pow(clamp(e, 0.0, 1.0), vec3(4096.0 / (2523.0 * 128.0)));
    vec3 y = pow(max(p - 3424.0 / 4096.0, 0.0) / (2413.0 / 128.0 - (2392.0 / 128.0) * p),
                 vec3(16384.0 / 2610.0));
    return y * (10000.0 / 203.0);
}
vec3 hlgToRelative(vec3 signal) {
    vec3 e = clamp(signal, 0.0, 1.0);
    vec3 scene = mix((exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12.0, e * e / 3.0,
                     lessThanEqual(e, vec3(0.5)));
    float ys = dot(vec3(0.2627, 0.6780, 0.0593), scene);
    return ys > 0.0 ? scene * (pow(ys, 0.2) * (1000.0 / 203.0)) : vec3(0.0);
}
vec3 bt2020ToSrgbPrimaries(vec3 c) {
    return vec3(dot(vec3(1.660491, -0.587641, -0.072850), c),
                dot(vec3(-0.124550, 1.132900, -0.008349), c),
                dot(vec3(-0.018151, -0.100579, 1.118730), c));
}

float lumW3(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
float lum709(vec3 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }
float max3(vec3 c) { return max(c.r, max(c.g, c.b)); }
float min3(vec3 c) { return min(c.r, min(c.g, c.b)); }

vec3 clipColor(vec3 c) {
    float l = lumW3(c);
    float n = min3(c);
    float x = max3(c);
    if (n < 0.0) c = l + (c - l) * l / (l - n);
    if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
    return c;
}
vec3 setLum(vec3 c, float l) { return clipColor(c + (l - lumW3(c))); }
float satOf(vec3 c) { return max3(c) - min3(c); }
vec3 setSat(vec3 c, float s) {
    float mn = min3(c);
    float mx = max3(c);
    if (mx - mn <= 1e-3) return vec3(0.0);
    return (c - mn) * s / (mx - mn);
}

float bSep(int mode, float cb, float cs) {
    if (mode == 1) return min(cb, cs);
    if (mode == 2) return cb * cs;
    if (mode == 3) {
        if (cb >= 1.0) return 1.0;
        if (cs <= 0.0) return 0.0;
        return 1.0 - min(1.0, (1.0 - cb) / cs);
    }
    if (mode == 4) return max(0.0, cb + cs - 1.0);
    if (mode == 6) return max(cb, cs);
    if (mode == 7) return cb + cs - cb * cs;
    if (mode == 8) {
        if (cb <= 0.0) return 0.0;
        if (cs >= 1.0) return 1.0;
        return min(1.0, cb / (1.0 - cs));
    }
    if (mode == 10) return cb <= 0.5 ? cs * 2.0 * cb : cs + (2.0 * cb - 1.0) - cs * (2.0 * cb - 1.0);
    if (mode == 11) {
        if (cs <= 0.5) return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
        float d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : sqrt(max(cb, 0.0));
        return cb + (2.0 * cs - 1.0) * (d - cb);
    }
    if (mode == 12) return cs <= 0.5 ? cb * 2.0 * cs : cb + (2.0 * cs - 1.0) - cb * (2.0 * cs - 1.0);
    if (mode == 13) return cs <= 0.5 ? min(cb, 2.0 * cs) : max(cb, 2.0 * cs - 1.0);
    if (mode == 14) return cb + cs >= 1.0 ? 1.0 : 0.0;
    if (mode == 15) return abs(cb - cs);
    if (mode == 16) return cb + cs - 2.0 * cb * cs;
    if (mode == 17) return max(0.0, cb - cs);
    if (mode == 18) {
        if (cs <= 0.0) return cb <= 0.0 ? 0.0 : 1.0;
        return min(1.0, cb / cs);
    }
    return cs;
}

vec3 blendFunction(int mode, vec3 cb, vec3 cs) {
    if (mode == 5) return lumW3(cs) < lumW3(cb) ? cs : cb;
    if (mode == 9) return lumW3(cs) > lumW3(cb) ? cs : cb;
    if (mode == 19) return setLum(setSat(cs, satOf(cb)), lumW3(cb));
    if (mode == 20) return setLum(setSat(cb, satOf(cs)), lumW3(cb));
    if (mode == 21) return setLum(cs, lumW3(cb));
    if (mode == 22) return setLum(cb, lumW3(cs));
    return vec3(bSep(mode, cb.r, cs.r), bSep(mode, cb.g, cs.g), bSep(mode, cb.b, cs.b));
}

// kernel 0..22: the layer blend modes; 23: source-in; 24: destination-in.
vec4 blendKernel(int kernel, vec4 s, vec4 b) {
    if (kernel == 23) return s * b.a;
    if (kernel == 24) return b * s.a;
    float ao = s.a + b.a - s.a * b.a;
    if (kernel == 0) return s + b * (1.0 - s.a);
    if (kernel == 2) return vec4(s.rgb * (1.0 - b.a) + b.rgb * (1.0 - s.a) + s.rgb * b.rgb, ao);
    if (kernel == 7) return vec4(s.rgb + b.rgb - s.rgb * b.rgb, ao);
    if (kernel == 1) return vec4(s.rgb + b.rgb - max(b.a * s.rgb, s.a * b.rgb), ao);
    if (kernel == 6) return vec4(s.rgb + b.rgb - min(b.a * s.rgb, s.a * b.rgb), ao);
    if (kernel == 15) return vec4(s.rgb + b.rgb - 2.0 * min(b.a * s.rgb, s.a * b.rgb), ao);
    if (kernel == 16) return vec4(s.rgb + b.rgb - 2.0 * s.rgb * b.rgb, ao);
    vec3 B = blendFunction(kernel, unpremul(b), unpremul(s));
    float k = s.a * b.a;
    return vec4(s.rgb * (1.0 - b.a) + b.rgb * (1.0 - s.a) + k * B, ao);
}

vec4 vibranceOf(vec4 c, float amount) {
    vec3 u = unpremul(c);
    float l = lum709(u);
    float mx = max3(u);
    float mn = min3(u);
    float s = mx > 0.0 ? clamp((mx - mn) / mx, 0.0, 1.0) : 0.0;
    float k = 1.0 + amount * (1.0 - s);
    return premul(l + (u - l) * k, c.a);
}

vec4 colorControlsOf(vec4 c, vec3 p) {
    vec3 u = unpremul(c);
    float l = lum709(u);
    u = l + (u - l) * p.x;
    u += p.y;
    u = (u - 0.5) * p.z + 0.5;
    return premul(u, c.a);
}

// The identity curve: what is left of it is the floor at 0.
vec4 finalColorIdentityOf(vec4 c) { return premul(max(unpremul(c), vec3(0.0)), c.a); }
vec4 finalColorOf(vec4 c, vec3 cpow, vec3 cmul, vec3 cadd) {
    vec3 u = unpremul(c);
    vec3 powered = sign(u) * pow(abs(u), cpow);
    return premul(max(powered * cmul + cadd, vec3(0.0)), c.a);
}

vec4 cubeOf(sampler3D cube, float n, vec4 c) {
    vec3 u = clamp(unpremul(c), 0.0, 1.0);
    vec3 tc = (u * (n - 1.0) + 0.5) / n;
    return texture(cube, tc) * c.a;
}

// A colour look baked into a cube: m holds the range of straight inputs it covers, then the
// scale and offset from there to texture coordinates.
vec4 lookOf(sampler3D cube, vec4 m, vec4 c) {
    vec3 tc = clamp(unpremul(c), m.x, m.y) * m.z + m.w;
    return vec4(texture(cube, tc).rgb * c.a, c.a);
}

float bokehWeight(float d, float radius, float ringAmount, float ringSize, float softness) {
    float edge = max(softness, 1e-3);
    float w = clamp((radius - d) / edge + 0.5, 0.0, 1.0);
    if (d >= radius * (1.0 - ringSize)) w *= 1.0 + ringAmount;
    return w;
}
)GLSL";
    // The function returns its function-local static, which is initialised once on the first call
    // (thread-safely since C++11) and lives until exit, so callers may keep the reference.
    return text;
}

}  // namespace tolvane::image::gl
