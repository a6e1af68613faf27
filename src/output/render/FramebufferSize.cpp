/*
 * Finds the pixel size of a GL framebuffer. For a framebuffer object it reads the texture or
 * renderbuffer on the first colour attachment. For the default framebuffer it asks the current EGL
 * or GLX drawable. Each binding changed for a query is put back before returning. The
 * window-system libraries are asked only when the process has already loaded them.
 */
#include "output/render/FramebufferSize.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

namespace tolvane::output {

namespace {

// Whether the process has loaded a library already: asking a window system whose library is
// not there would make the GL dispatcher load it, or give up.
bool loaded(const char* library) {
    // RTLD_NOLOAD finds a library only if it is already loaded and never loads it; the extra
    // reference is dropped at once.
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

std::optional<FramebufferSize> attachmentSize(GLuint framebuffer) {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint type = GL_NONE, name = 0, level = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    std::optional<FramebufferSize> size;
    GLint w = 0, h = 0;
    // The size comes from the attached mip level, so level 1 of a 512x512 texture reports 256x256.
    if (type == GL_TEXTURE) {
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    } else if (type == GL_RENDERBUFFER) {
        GLint renderbuffer = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    // Errors (a texture attached that is no 2D texture) leave the size unknown.
    const bool failed = glGetError() != GL_NO_ERROR;
    // A zero width or height, as when nothing is attached, gives no size.
    if (!failed && w > 0 && h > 0) {
        size = FramebufferSize{w, h};
    }
    return size;
}

std::optional<FramebufferSize> drawableSize() {
    // EGL is tried first; once an EGL context is current, its answer stands even without a size,
    // and GLX is not tried.
    if (loaded("libEGL.so.1") && eglGetCurrentContext() != EGL_NO_CONTEXT) {
        EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
        EGLint w = 0, h = 0;
        if (surface != EGL_NO_SURFACE &&
            eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_WIDTH, &w) &&
            eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_HEIGHT, &h) && w > 0 && h > 0) {
            return FramebufferSize{w, h};
        }
        return std::nullopt;
    }
    // Either library can provide the GLX entry points, so the check passes when either one is
    // loaded.
    if ((loaded("libGLX.so.0") || loaded("libGL.so.1")) && glXGetCurrentContext()) {
        Display* display = glXGetCurrentDisplay();
        const GLXDrawable drawable = glXGetCurrentDrawable();
        unsigned int w = 0, h = 0;
        // Without a display or a drawable, both sizes stay zero and nothing is returned.
        if (display && drawable) {
            glXQueryDrawable(display, drawable, GLX_WIDTH, &w);
            glXQueryDrawable(display, drawable, GLX_HEIGHT, &h);
        }
        if (w > 0 && h > 0) {
            return FramebufferSize{static_cast<int>(w), static_cast<int>(h)};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FramebufferSize> currentFramebufferSize(unsigned framebuffer) {
    // Framebuffer 0 is the default framebuffer, whose size belongs to the window system rather
    // than to an attachment.
    return framebuffer != 0 ? attachmentSize(framebuffer) : drawableSize();
}

}  // namespace tolvane::output
