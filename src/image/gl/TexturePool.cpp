/*
 * Keeps GL 2-D textures of a given size and internal format for reuse. acquire() hands out an idle
 * match or allocates a new texture, and release() moves a texture back to idle. busy_ and idle_
 * together hold every texture the pool made, and the destructor deletes both lists, including
 * textures still handed out. After each release, the idle set is trimmed to maxIdleBytes_,
 * removing the oldest acquisition first.
 */
#include "image/gl/TexturePool.h"

#include <algorithm>

namespace tolvane::image::gl {

TexturePool::~TexturePool() {
    for (const auto& e : idle_) {
        glDeleteTextures(1, &e.texture);
    }
    for (const auto& e : busy_) {
        glDeleteTextures(1, &e.texture);
    }
}

// Gives the estimated size used for trimming. Formats not listed, GL_RGBA16F and GL_RGBA16 among
// them, count 8 bytes per pixel, so 1920 x 1080 RGBA16F counts 16,588,800 bytes.
std::size_t TexturePool::bytesOf(const Entry& e) {
    std::size_t bpp = 8;
    switch (e.format) {
        case GL_RGBA32F:
            bpp = 16;
            break;
        case GL_RGBA8:
        case GL_RGB9_E5:
            bpp = 4;
            break;
        case GL_R8:
            bpp = 1;
            break;
        case GL_RG8:
        case GL_R16:
            bpp = 2;
            break;
        case GL_RGB8:
            bpp = 3;
            break;
        case GL_RG16:
            bpp = 4;
            break;
        case GL_RGB16:
            bpp = 6;
            break;
        default:
            break;
    }
    return static_cast<std::size_t>(e.width) * e.height * bpp;
}

GLuint TexturePool::acquire(int width, int height, GLenum internalFormat) {
    // Every acquisition ticks the clock, so lastUse orders entries by when they were last handed
    // out.
    ++clock_;
    // Only an exact match of width, height and format is reused, and the first one found wins.
    auto it = std::find_if(idle_.begin(), idle_.end(), [&](const Entry& e) {
        return e.width == width && e.height == height && e.format == internalFormat;
    });
    if (it != idle_.end()) {
        Entry e = *it;
        idle_.erase(it);
        e.lastUse = clock_;
        busy_.push_back(e);
        return e.texture;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // With no data to read, format and type only need to form a valid pair for the internal
    // format. Formats not listed, such as GL_RGBA8, use RGBA bytes.
    GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    switch (internalFormat) {
        case GL_RGBA16F:
            type = GL_HALF_FLOAT;
            break;
        case GL_RGBA32F:
            type = GL_FLOAT;
            break;
        case GL_RGBA16:
            type = GL_UNSIGNED_SHORT;
            break;
        case GL_R8:
            format = GL_RED;
            break;
        case GL_RG8:
            format = GL_RG;
            break;
        case GL_R16:
            format = GL_RED;
            type = GL_UNSIGNED_SHORT;
            break;
        case GL_RG16:
            format = GL_RG;
            type = GL_UNSIGNED_SHORT;
            break;
        case GL_RGB8:
            format = GL_RGB;
            break;
        case GL_RGB16:
            format = GL_RGB;
            type = GL_UNSIGNED_SHORT;
            break;
        case GL_RGB9_E5:
            format = GL_RGB;
            type = GL_UNSIGNED_INT_5_9_9_9_REV;
            break;
        default:
            break;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
                 type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // The border is transparent black, so samples outside the texture read as zero in every
    // channel.
    const float border[4] = {0, 0, 0, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    ++allocations_;
    busy_.push_back({tex, width, height, internalFormat, clock_});
    return tex;
}

void TexturePool::release(GLuint texture) {
    auto it = std::find_if(busy_.begin(), busy_.end(),
                           [&](const Entry& e) { return e.texture == texture; });
    // Textures the pool does not hold as busy, 0 among them, are ignored.
    if (it == busy_.end()) {
        return;
    }
    idle_.push_back(*it);
    busy_.erase(it);
    trim();
}

void TexturePool::trim() {
    std::size_t total = 0;
    for (const auto& e : idle_) {
        total += bytesOf(e);
    }
    // Drops the least recently acquired idle texture until the idle total fits. With the default
    // limit of 512 MiB and 530 MiB idle, entries go until at most 512 MiB remain.
    while (total > maxIdleBytes_ && !idle_.empty()) {
        auto oldest =
            std::min_element(idle_.begin(), idle_.end(),
                             [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        total -= bytesOf(*oldest);
        glDeleteTextures(1, &oldest->texture);
        idle_.erase(oldest);
    }
}

}  // namespace tolvane::image::gl
