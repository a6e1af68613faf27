#pragma once

#include <epoxy/gl.h>

#include <string>

#include "image/gl/ShaderLibrary.h"

namespace tolvane::bench {

// The cheapest full-screen pass: each pixel of a source texture fetched and written to the
// framebuffer. Render benchmarks give their figures in units of it, so that they do not depend
// on the machine's speed. Made and used with a GL context current.
class GlCopyPass {
  public:
    // A source texture of `width` x `height` in `internalFormat`.
    GlCopyPass(int width, int height, GLenum internalFormat) : width_(width), height_(height) {
        auto compile = [](GLenum type, const std::string& src) {
            GLuint s = glCreateShader(type);
            const char* p = src.c_str();
            glShaderSource(s, 1, &p, nullptr);
            glCompileShader(s);
            return s;
        };
        using image::gl::GlslDialect;
        GLuint vs = compile(GL_VERTEX_SHADER, image::gl::vertexShader(GlslDialect::desktop330));
        GLuint fs = compile(GL_FRAGMENT_SHADER, image::gl::shaderPrologue(GlslDialect::desktop330) +
                                                    "uniform sampler2D src;\nout vec4 fragColor;\n"
                                                    "void main() { fragColor = texelFetch(src, "
                                                    "ivec2(gl_FragCoord.xy), 0); }\n");
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        glGenVertexArrays(1, &vao_);
        glGenTextures(1, &source_);
        glBindTexture(GL_TEXTURE_2D, source_);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }

    // Draws the pass into `framebuffer` and waits for it.
    void draw(GLuint framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width_, height_);
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source_);
        glUniform1i(glGetUniformLocation(program_, "src"), 0);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }

  private:
    int width_, height_;
    GLuint program_ = 0, vao_ = 0, source_ = 0;
};

}  // namespace tolvane::bench
