#pragma once

#include <memory>
#include <string>

#include "output/render/SceneDrawJob.h"

namespace tolvane::image::gl {
class GlRenderer;
}

namespace tolvane::output {

// Draws pictures into a window's framebuffer with the GL backend. Made, used and destroyed with
// the same GL context current.
class GlFrameDrawer {
  public:
    GlFrameDrawer();
    ~GlFrameDrawer();
    GlFrameDrawer(const GlFrameDrawer&) = delete;
    GlFrameDrawer& operator=(const GlFrameDrawer&) = delete;

    // Draws the picture with its lower left corner at the framebuffer's, over black where it
    // does not cover the framebuffer. False, with the reason in `error`, when the GL backend
    // failed.
    bool draw(const SceneDrawJob& job, unsigned framebuffer, std::string& error);

    // The last draw cleared the framebuffer before drawing the picture.
    bool clearedLastDraw() const { return clearedLastDraw_; }

  private:
    std::unique_ptr<image::gl::GlRenderer> renderer_;
    bool clearedLastDraw_ = false;
};

}  // namespace tolvane::output
