#pragma once

#include <memory>

#include "output/render/LatestJobSlot.h"
#include "output/render/PresentedFrameLog.h"
#include "output/render/SceneBackend.h"

class QOpenGLContext;
class QThread;
class QWindow;

namespace tolvane::output {

// Draws a window's pictures with OpenGL on a render thread of its own, with its own context
// in the process's share group, and swaps in step with the display (swap interval 1).
class GlSceneBackend final : public SceneBackend {
  public:
    // Nothing when no GL context can be made for the window. Main thread.
    static std::unique_ptr<GlSceneBackend> create(QWindow& window, PresentedFrameLog& log,
                                                  FailureHandler onFailure);
    ~GlSceneBackend() override;

    void submit(SceneDrawJob job) override;

  private:
    GlSceneBackend(QWindow& window, PresentedFrameLog& log, FailureHandler onFailure,
                   QOpenGLContext* context);
    void run();

    QWindow& window_;
    PresentedFrameLog& log_;
    FailureHandler onFailure_;
    // Lives on the render thread, which deletes it.
    QOpenGLContext* context_;
    LatestJobSlot slot_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace tolvane::output
