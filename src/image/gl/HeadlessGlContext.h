#pragma once

#include <memory>
#include <string>

namespace tolvane::image::gl {

// An OpenGL 3.3 core context without any window or display server: EGL on Mesa's surfaceless
// platform (software rendering with llvmpipe when there is no GPU). For tests and tools.
class HeadlessGlContext {
  public:
    // Makes a context and makes it current on the calling thread; nothing on failure, with the
    // reason in `error`.
    static std::unique_ptr<HeadlessGlContext> create(std::string& error);
    ~HeadlessGlContext();

    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    bool makeCurrent();
    std::string renderer() const;

  private:
    HeadlessGlContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace tolvane::image::gl
