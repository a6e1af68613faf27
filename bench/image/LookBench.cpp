// CPU cost of a 1080p frame with a colour look on the software rasteriser: the look baked into a
// cube against the same look computed step by step (the renderer's other mode), and against a
// plain copy of the frame, each contender run in turn over several rounds in one process. The
// figures are ratios of process CPU time (the rasteriser's threads included), so they do not
// depend on the machine's speed.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/ColorMath.h"
#include "image/Image.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/HeadlessGlContext.h"
#include "image/gl/ShaderLibrary.h"

using namespace tolvane::image;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kRounds = 5, kFramesPerTurn = 12;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::shared_ptr<PixelBuffer> photo() {
    auto b = PixelBuffer::make(kW, kH, PixelFormat::bgra8);
    b->opaque = true;
    for (int y = 0; y < kH; ++y) {
        std::uint8_t* row = b->bytes.data() + static_cast<std::size_t>(y) * b->bytesPerRow;
        for (int x = 0; x < kW; ++x) {
            row[x * 4 + 0] = static_cast<std::uint8_t>(x * 255 / kW);
            row[x * 4 + 1] = static_cast<std::uint8_t>(y * 255 / kH);
            row[x * 4 + 2] = static_cast<std::uint8_t>((x ^ y) & 255);
            row[x * 4 + 3] = 255;
        }
    }
    return b;
}

// An NV12 picture of limited range, its planes owned by the frame.
std::shared_ptr<VideoFrame> nv12() {
    auto bytes = std::make_shared<std::array<std::vector<std::uint8_t>, 2>>();
    (*bytes)[0].resize(static_cast<std::size_t>(kW) * kH);
    (*bytes)[1].resize(static_cast<std::size_t>(kW) * kH / 2);
    for (std::size_t i = 0; i < (*bytes)[0].size(); ++i)
        (*bytes)[0][i] = static_cast<std::uint8_t>(16 + (i * 7) % 219);
    for (std::size_t i = 0; i < (*bytes)[1].size(); ++i)
        (*bytes)[1][i] = static_cast<std::uint8_t>(96 + (i * 3) % 64);
    auto f = std::make_shared<VideoFrame>();
    f->width = kW;
    f->height = kH;
    f->chromaShiftX = f->chromaShiftY = 1;
    f->planeCount = 2;
    f->planes[0] = {(*bytes)[0].data(), kW, kW, kH, 1, 1};
    f->planes[1] = {(*bytes)[1].data(), kW, kW / 2, kH / 2, 2, 1};
    f->components = {VideoComponent{0, 0}, VideoComponent{1, 0}, VideoComponent{1, 1}, {}};
    f->storage = bytes;
    return f;
}

// Warmer white balance and a final curve with a gamma and lifted blacks, as the frame pipeline
// builds them.
Image withLook(const Image& picture) {
    const auto g = color::whiteBalanceGains(6500 + 0.3 * 3000, 10, 6500, 0);
    const Image balanced = picture.toLinearSrgb().channelGains(g[0], g[1], g[2]).fromLinearSrgb();
    return balanced.finalColor(
        finalColorParameters({0.03f, 1.1f, 0.97f}, {0, 1, 1}, {0, 1, 1}, {0, 0.95f, 1}));
}

Image overBlack(const Image& picture) {
    return picture.compositedOver(Image::constantColor({0, 0, 0, 1}));
}

struct Copy {
    GLuint program = 0, vao = 0, source = 0;
    void setUp() {
        auto compile = [](GLenum type, const std::string& src) {
            GLuint s = glCreateShader(type);
            const char* p = src.c_str();
            glShaderSource(s, 1, &p, nullptr);
            glCompileShader(s);
            return s;
        };
        GLuint vs = compile(GL_VERTEX_SHADER, gl::vertexShader(gl::GlslDialect::desktop330));
        GLuint fs = compile(GL_FRAGMENT_SHADER, gl::shaderPrologue(gl::GlslDialect::desktop330) +
                                                    "uniform sampler2D src;\nout vec4 fragColor;\n"
                                                    "void main() { fragColor = texelFetch(src, "
                                                    "ivec2(gl_FragCoord.xy), 0); }\n");
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glGenVertexArrays(1, &vao);
        glGenTextures(1, &source);
        glBindTexture(GL_TEXTURE_2D, source);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    void draw(GLuint fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kW, kH);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glUniform1i(glGetUniformLocation(program, "src"), 0);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
};

struct Contender {
    std::string name;
    std::function<void()> frame;
    double cpu = 0;
    int frames = 0;
    double perFrameMs() const { return 1000 * cpu / frames; }
};

void runRounds(std::vector<Contender>& contenders) {
    for (auto& c : contenders) {
        c.frame();  // compile programs, bake cubes, fill pools
        glFinish();
    }
    for (int round = 0; round < kRounds; ++round) {
        for (auto& c : contenders) {
            const double t0 = processCpuSeconds();
            for (int i = 0; i < kFramesPerTurn; ++i) {
                c.frame();
                glFinish();
            }
            c.cpu += processCpuSeconds() - t0;
            c.frames += kFramesPerTurn;
        }
    }
}

}  // namespace

int main() {
    std::string error;
    auto context = gl::HeadlessGlContext::create(error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", context->renderer().c_str());
    // The window's framebuffer: 8 bits a channel.
    GLuint target = 0, fbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    Copy copy;
    copy.setUp();

    gl::GlRenderer baked, exact;
    exact.setLookBaking(gl::GlRenderer::LookBaking::never);
    const Rect frame{0, 0, kW, kH};
    const Image still = Image::fromPixels(photo());
    const auto decoded = nv12();
    // A new picture each frame, as a decoder hands them over.
    auto video = [&] { return Image::fromVideoFrame(std::make_shared<VideoFrame>(*decoded)); };

    const struct {
        const char* name;
        std::function<Image(bool look)> make;
    } scenes[] = {
        {"still with a look", [&](bool look) { return overBlack(look ? withLook(still) : still); }},
        {"video with a look",
         [&](bool look) { return overBlack(look ? withLook(video()) : video()); }},
        {"50 % video over a still, with a look",
         [&](bool look) {
             const Image both = video().cropped({0, 0, kW / 2, kH}).compositedOver(still);
             return overBlack(look ? withLook(both) : both);
         }},
    };
    int failures = 0;
    for (const auto& s : scenes) {
        std::vector<Contender> contenders = {
            {"copy", [&] { copy.draw(fbo); }},
            {"baked", [&] { baked.render(s.make(true), frame, fbo); }},
            {"computed", [&] { exact.render(s.make(true), frame, fbo); }},
            {"no look", [&] { exact.render(s.make(false), frame, fbo); }},
        };
        runRounds(contenders);
        // Once more, to read what the last frame did.
        baked.render(s.make(true), frame, fbo);
        const bool cube = baked.lastStats().bakedLooks > 0;
        failures += cube ? 0 : 1;
        const double copyMs = contenders[0].perFrameMs();
        const double bakedMs = contenders[1].perFrameMs();
        const double exactMs = contenders[2].perFrameMs();
        const double plainMs = contenders[3].perFrameMs();
        std::printf("%s (CPU per frame; copy-equivalents in brackets)\n", s.name);
        std::printf(
            "  copy %.1f ms, baked %.1f ms [%.2f] (%s), computed %.1f ms [%.2f], "
            "without the look %.1f ms [%.2f]\n",
            copyMs, bakedMs, bakedMs / copyMs, cube ? "cube" : "NO CUBE", exactMs, exactMs / copyMs,
            plainMs, plainMs / copyMs);
        std::printf("  baked / computed %.2fx; the look alone, baked / computed %.2fx\n",
                    bakedMs / exactMs, (bakedMs - plainMs) / (exactMs - plainMs));
    }
    return failures == 0 ? 0 : 1;
}
