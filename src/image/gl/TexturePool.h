#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

namespace tolvane::image::gl {

// Reuses 2-D textures by size and internal format across renders. Needs the GL context that
// made it current whenever it is used, including destruction.
class TexturePool {
  public:
    explicit TexturePool(std::size_t maxIdleBytes = 512u << 20) : maxIdleBytes_(maxIdleBytes) {}
    ~TexturePool();
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    GLuint acquire(int width, int height, GLenum internalFormat);
    void release(GLuint texture);

    std::size_t allocations() const { return allocations_; }
    std::size_t idleCount() const { return idle_.size(); }

  private:
    struct Entry {
        GLuint texture;
        int width;
        int height;
        GLenum format;
        std::uint64_t lastUse;
    };
    static std::size_t bytesOf(const Entry& e);
    void trim();

    std::vector<Entry> idle_;
    std::vector<Entry> busy_;
    std::size_t maxIdleBytes_;
    std::size_t allocations_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace tolvane::image::gl
