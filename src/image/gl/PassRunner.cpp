/*
 * Compiles GL programs, caches them by their full fragment source, and draws each pass as a single
 * three-vertex triangle into a viewport. run builds the source for the pass and finds or links its
 * program. On first need it compiles the vertex shader that every program shares. It then targets
 * either the runner's own framebuffer, with the target texture attached, or the caller's
 * framebuffer. Last, it sets u_origin, the uniforms, samplers and uniform blocks, and draws.
 * Uniform locations are cached per program. A compile or link failure writes the GL log into the
 * shared error string, and run returns false.
 */
#include "image/gl/PassRunner.h"

#include "image/gl/PassShaderBuilder.h"

namespace tolvane::image::gl {

namespace {

// On failure, returns 0 after copying at most 4095 characters of the info log into error. The
// shader object is deleted, so nothing is left behind.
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

}  // namespace

PassRunner::PassRunner(GlslDialect dialect, RenderStats& stats, std::string& error)
    : dialect_(dialect), stats_(stats), error_(error) {
    glGenVertexArrays(1, &vao_);
    glGenFramebuffers(1, &fbo_);
}

PassRunner::~PassRunner() {
    for (auto& [_, p] : programs_) {
        glDeleteProgram(p.id);
    }
    if (vertex_) {
        glDeleteShader(vertex_);
    }
    glDeleteFramebuffers(1, &fbo_);
    glDeleteVertexArrays(1, &vao_);
}

// Also caches names the linker dropped, whose location is -1; GL ignores uniform calls at -1, so
// those uniforms are skipped.
GLint PassRunner::Program::location(const std::string& name) {
    auto it = locations.find(name);
    if (it != locations.end()) {
        return it->second;
    }
    GLint loc = glGetUniformLocation(id, name.c_str());
    locations.emplace(name, loc);
    return loc;
}

PassRunner::Program* PassRunner::program(const std::string& fragmentSource) {
    auto it = programs_.find(fragmentSource);
    if (it != programs_.end()) {
        return &it->second;
    }
    // If this compile fails, vertex_ stays 0 and the next program request tries again.
    if (!vertex_) {
        vertex_ = compile(GL_VERTEX_SHADER, vertexShader(dialect_), error_);
        if (!vertex_) {
            return nullptr;
        }
    }
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, error_);
    if (!fragment) {
        return nullptr;
    }
    GLuint id = glCreateProgram();
    glAttachShader(id, vertex_);
    glAttachShader(id, fragment);
    glLinkProgram(id);
    // Deleting the fragment shader once it is linked only flags it; GL frees it when no program
    // holds it.
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = {0};
        glGetProgramInfoLog(id, sizeof log - 1, nullptr, log);
        error_ = std::string("program link failed: ") + log;
        glDeleteProgram(id);
        return nullptr;
    }
    return &programs_.emplace(fragmentSource, Program{id, {}}).first->second;
}

bool PassRunner::run(const PassSource& s, GLuint targetTexture, GLuint fb, int vx, int vy, int w,
                     int h, const Rect& region, bool newPass) {
    Program* p = program(fragmentSource(dialect_, s));
    if (!p) {
        return false;
    }
    if (targetTexture) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture,
                               0);
        // Only draws into textures count here: a 256×128 target adds 32768.
        stats_.intermediatePixels += static_cast<std::size_t>(w) * h;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
    }
    glViewport(vx, vy, w, h);
    glUseProgram(p->id);
    // u_origin maps window coordinates to region positions: with region.x 40 and vx 10 it is 30,
    // so the first column, at window x 10.5, reads position 40.5.
    glUniform2f(p->location("u_origin"), static_cast<float>(region.x - vx),
                static_cast<float>(region.y - vy));
    for (const auto& u : s.uniforms) {
        GLint loc = p->location(u.name);
        switch (u.size) {
            // Size -1 marks an int carried as a float, and 9 marks a row-major 3×3 matrix, hence
            // GL_TRUE to transpose; unknown sizes set nothing.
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
        // Sampler i uses texture unit i, so a pass can hold at most as many samplers as the
        // context has units.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(s.samplers[i].target, s.samplers[i].texture);
        glUniform1i(p->location(s.samplers[i].name), static_cast<GLint>(i));
    }
    for (std::size_t i = 0; i < s.buffers.size(); ++i) {
        const GLuint block = glGetUniformBlockIndex(p->id, s.buffers[i].block.c_str());
        glUniformBlockBinding(p->id, block, static_cast<GLuint>(i));
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), s.buffers[i].buffer);
    }
    // With blending, depth and scissor off, every pixel the triangle covers takes the shader's
    // value as it is.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    stats_.passes += newPass ? 1 : 0;
    return true;
}

}  // namespace tolvane::image::gl
