#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/display/VBlank.h"
#include "output/render/PresentedFrameLog.h"
#include "output/render/SceneBackend.h"
#include "output/render/SceneRenderer.h"
#include "output/render/SceneViewKind.h"

class QWindow;

namespace tolvane::output {

// The view of a player window in which an output's frames appear. It sets itself up on a
// window with an OpenGL surface (best made with sceneSurfaceFormat()): with a GL context it
// draws through OpenGL on a render thread of its own, otherwise through the software path.
// Each draw of its renderer is composed on the main thread and handed to the render thread,
// which puts the newest picture on screen; the main thread never waits for drawing.
//
// Main thread only, except presentedFrames(). A GL context that is lost switches the view to
// the software path; a window whose surface goes away before the view was stopped stops it.
// Each says so in one log line.
class SceneView final : public QObject, public SceneRenderView {
  public:
    struct Options {
        bool allowOpenGL = true;
        // How many presented pictures the log keeps (0: none).
        std::size_t presentedLogCapacity = 0;
    };

    explicit SceneView(QWindow& window) : SceneView(window, Options{}) {}
    SceneView(QWindow& window, Options options);
    ~SceneView() override;

    SceneRenderer& renderer() { return renderer_; }
    SceneViewKind kind() const { return kind_; }
    // "OpenGL", "CoreGraphics", or nothing once stopped.
    std::optional<std::string> renderStack() const { return renderStackName(kind_); }
    // The window's size in device pixels; empty once the window is gone.
    QSize drawableSize() const;

    // The refresh that pictures handed over from now on are meant for.
    void setVBlank(const VBlank& vblank) { vblank_ = vblank; }

    // Draws the renderer now: composes its picture and hands it to the render thread.
    void setNeedsDisplay() override;

    // Stops drawing for good and lets go of the window's surface, without a word: for a window
    // that is closing as it should. Pictures handed over later go nowhere.
    void stop();

    // Draws of the renderer that handed a picture over.
    std::uint64_t drawCount() const { return drawCount_; }
    std::vector<PresentedFrame> presentedFrames() const { return log_.entries(); }
    std::uint64_t presentedCount() const { return log_.presentedCount(); }
    // Pictures handed over that a newer one replaced before the render thread drew them.
    std::uint64_t droppedCount() const { return log_.droppedCount(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void redrawExposed();
    void useRasterBackend();
    void fallBack(const std::string& reason);
    void hand(SceneDrawJob job);

    QPointer<QWindow> window_;
    PresentedFrameLog log_;
    SceneRenderer renderer_;
    std::unique_ptr<SceneBackend> backend_;
    SceneViewKind kind_ = SceneViewKind::none;
    VBlank vblank_;
    // The last picture handed over, shown again when the window is exposed or the view falls
    // back to the software path.
    std::optional<SceneDrawJob> lastJob_;
    std::uint64_t drawCount_ = 0;
    bool reportedOversize_ = false;
};

}  // namespace tolvane::output
