#pragma once

// What the GL render benchmarks of frame-source trees share: the still they show, a headless
// context with a texture to draw into, and the process CPU clock.

#include <cstdint>
#include <memory>
#include <string>

#include <epoxy/gl.h>
#include <time.h>

#include "image/PixelBuffer.h"
#include "image/gl/HeadlessGlContext.h"

namespace tolvane::playback::bench {

// An opaque still of a pattern that no step can make simpler.
inline std::shared_ptr<image::PixelBuffer> patternStill(int width, int height) {
    auto b = image::PixelBuffer::make(width, height, image::PixelFormat::bgra8);
    b->opaque = true;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b->bytes.data() + static_cast<std::size_t>(y) * b->bytesPerRow;
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<std::uint8_t>(x & 255);
            row[x * 4 + 1] = static_cast<std::uint8_t>((y * 2) & 255);
            row[x * 4 + 2] = static_cast<std::uint8_t>(x ^ y);
            row[x * 4 + 3] = 255;
        }
    }
    return b;
}

// A headless context, current, with a framebuffer drawing into a texture of the given size and
// internal format.
struct GlTarget {
    std::unique_ptr<image::gl::HeadlessGlContext> context;
    GLuint texture = 0;
    GLuint framebuffer = 0;

    // Without a context, `error` says why and `context` is empty.
    GlTarget(int width, int height, GLenum internalFormat, GLenum type, std::string& error)
        : context(image::gl::HeadlessGlContext::create(error)) {
        if (!context) {
            return;
        }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                     GL_RGBA, type, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
};

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace tolvane::playback::bench
