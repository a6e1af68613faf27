/*
 * Creates an OpenGL 3.3 core context with no surface through EGL. `create` picks a display,
 * initialises it, requires surfaceless contexts, binds the desktop OpenGL API, picks a config only
 * where configless contexts are unsupported, then creates the context and makes it current. Each
 * failing step returns null with a message, and steps after a successful initialise terminate the
 * display first. The destructor drops the context but leaves the display initialised.
 */
#include "image/gl/HeadlessGlContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace tolvane::image::gl {

namespace {

EGLDisplay surfacelessDisplay() {
    // Passing EGL_NO_DISPLAY queries client extensions, which are available before any display
    // exists.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY) {
            return d;
        }
    }
    // Fallback when the surfaceless platform is absent or yields no display; it may also return
    // EGL_NO_DISPLAY, checked by the caller.
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

std::unique_ptr<HeadlessGlContext> HeadlessGlContext::create(std::string& error) {
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "no EGL display";
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = "eglInitialize failed";
        return nullptr;
    }
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        eglTerminate(display);
        error = "EGL_KHR_surfaceless_context missing";
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        error = "eglBindAPI(OpenGL) failed";
        return nullptr;
    }
    EGLConfig config = nullptr;
    // With either configless extension the config stays null, so the context is created without
    // one.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") &&
        !epoxy_has_egl_extension(display, "EGL_MESA_configless_context")) {
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1) {
            eglTerminate(display);
            error = "no EGL config";
            return nullptr;
        }
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        error = "eglCreateContext(3.3 core) failed";
        return nullptr;
    }
    std::unique_ptr<HeadlessGlContext> c(new HeadlessGlContext());
    c->display_ = display;
    c->context_ = context;
    // On failure `c` is destroyed here, which destroys the context but leaves the display
    // initialised.
    if (!c->makeCurrent()) {
        error = "eglMakeCurrent failed";
        return nullptr;
    }
    return c;
}

HeadlessGlContext::~HeadlessGlContext() {
    if (display_) {
        // Releasing the context from the calling thread first, since EGL defers destroying a
        // context that is still current.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_) {
            eglDestroyContext(display_, context_);
        }
        // The display is shared process-wide by EGL; terminating it would pull it from under
        // any other context, so it stays initialised.
    }
}

bool HeadlessGlContext::makeCurrent() {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

std::string HeadlessGlContext::renderer() const {
    const GLubyte* r = glGetString(GL_RENDERER);
    // glGetString returns null without a current context, giving an empty string.
    return r ? reinterpret_cast<const char*>(r) : "";
}

}  // namespace tolvane::image::gl
