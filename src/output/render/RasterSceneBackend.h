#pragma once

#include <QBackingStore>
#include <QImage>
#include <QObject>
#include <mutex>
#include <optional>
#include <thread>

#include "output/render/LatestJobSlot.h"
#include "output/render/PresentedFrameLog.h"
#include "output/render/SceneBackend.h"

class QWindow;

namespace tolvane::output {

// The software path for windows without OpenGL: a render thread evaluates each picture with the
// CPU reference evaluator, and the main thread paints the finished picture into the window's
// backing store with QPainter and flushes it. Only the newest finished picture is painted.
class RasterSceneBackend final : public QObject, public SceneBackend {
  public:
    // Main thread; the window must outlive this object.
    RasterSceneBackend(QWindow& window, PresentedFrameLog& log);
    ~RasterSceneBackend() override;

    void submit(SceneDrawJob job) override;

  private:
    struct Finished {
        QImage picture;
        std::uint64_t frameSerial = 0;
        VBlank vblank;
    };
    void run();
    void presentFinished();

    QWindow& window_;
    PresentedFrameLog& log_;
    QBackingStore store_;
    LatestJobSlot slot_;
    std::mutex finishedMutex_;
    std::optional<Finished> finished_;
    std::thread thread_;
};

}  // namespace tolvane::output
