#include "output/render/GlFrameDrawer.h"

#include <epoxy/gl.h>

#include "image/gl/GlRenderer.h"
#include "output/render/FramebufferSize.h"

namespace tolvane::output {

namespace {

// Whether the picture sets every pixel of the framebuffer: opaque over the whole job, and the
// job as large as the framebuffer.
bool coversFramebuffer(const SceneDrawJob& job, unsigned framebuffer) {
    const image::Rect region{0, 0, static_cast<double>(job.pixelWidth),
                             static_cast<double>(job.pixelHeight)};
    const image::NodePtr& picture = job.image.node();
    if (!picture->opaque || picture->extent.intersection(region) != region) {
        return false;
    }
    const std::optional<FramebufferSize> size = currentFramebufferSize(framebuffer);
    return size && size->width <= job.pixelWidth && size->height <= job.pixelHeight;
}

}  // namespace

GlFrameDrawer::GlFrameDrawer() : renderer_(std::make_unique<image::gl::GlRenderer>()) {
    // The whole picture is made by the recipe; nothing of the fixed pipeline may change it.
    glDisable(GL_DITHER);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glStencilMask(0);
}

GlFrameDrawer::~GlFrameDrawer() = default;

bool GlFrameDrawer::draw(const SceneDrawJob& job, unsigned framebuffer, std::string& error) {
    // A window larger than the picture (it grew since the picture was made) shows black
    // around it rather than what the buffer held before; under a picture that sets every
    // pixel a clear would only cost a pass over the window.
    clearedLastDraw_ = !coversFramebuffer(job, framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (clearedLastDraw_) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const image::Rect region{0, 0, static_cast<double>(job.pixelWidth),
                             static_cast<double>(job.pixelHeight)};
    if (!renderer_->render(job.image, region, framebuffer, 0, 0)) {
        error = renderer_->lastError();
        return false;
    }
    switch (glGetError()) {
        case GL_OUT_OF_MEMORY:
            error = "out of GPU memory";
            return false;
        case GL_CONTEXT_LOST:
            error = "the OpenGL context was lost";
            return false;
        default:
            return true;
    }
}

}  // namespace tolvane::output
