#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include <epoxy/gl.h>

#include "image/Geometry.h"
#include "image/gl/GlRenderer.h"
#include "image/gl/PassSource.h"
#include "image/gl/ShaderLibrary.h"

namespace tolvane::image::gl {

// Compiles pass shaders (once per distinct source) and draws full-screen passes with them.
class PassRunner {
  public:
    PassRunner(GlslDialect dialect, RenderStats& stats, std::string& error);
    ~PassRunner();
    PassRunner(const PassRunner&) = delete;
    PassRunner& operator=(const PassRunner&) = delete;

    // Runs one full-screen pass into `targetTexture`, or when that is 0 into framebuffer `fb`,
    // over the viewport (vx, vy, w, h) whose pixels are the positions of `region`. A pass drawn
    // as several rectangles counts once: `newPass` is false for all but its first.
    bool run(const PassSource& s, GLuint targetTexture, GLuint fb, int vx, int vy, int w, int h,
             const Rect& region, bool newPass = true);

    std::size_t cachedPrograms() const { return programs_.size(); }

  private:
    struct Program {
        GLuint id = 0;
        std::unordered_map<std::string, GLint> locations;
        GLint location(const std::string& name);
    };
    Program* program(const std::string& fragmentSource);

    GlslDialect dialect_;
    RenderStats& stats_;
    std::string& error_;
    std::unordered_map<std::string, Program> programs_;
    GLuint vao_ = 0;
    GLuint fbo_ = 0;
    GLuint vertex_ = 0;
};

}  // namespace tolvane::image::gl
