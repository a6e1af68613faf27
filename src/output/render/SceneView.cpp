#include "output/render/SceneView.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <algorithm>

#include "base/Log.h"
#include "output/render/GlSceneBackend.h"
#include "output/render/RasterSceneBackend.h"

namespace tolvane::output {

SceneView::SceneView(QWindow& window, Options options) : window_(&window), renderer_(*this) {
    log_.setCapacity(options.presentedLogCapacity);
    window.installEventFilter(this);
    if (options.allowOpenGL) {
        // Reported on this (main) thread, so the switch happens between two hand-overs.
        QPointer<SceneView> self(this);
        backend_ = GlSceneBackend::create(window, log_, [self](const std::string& reason) {
            QMetaObject::invokeMethod(
                self.data(), [self, reason] { self->fallBack(reason); }, Qt::QueuedConnection);
        });
    }
    if (backend_) {
        kind_ = SceneViewKind::openGL;
    } else {
        useRasterBackend();
    }
    redrawExposed();
}

SceneView::~SceneView() {
    stop();
    if (window_) {
        window_->removeEventFilter(this);
    }
}

QSize SceneView::drawableSize() const {
    if (!window_) {
        return {};
    }
    const qreal scale = window_->devicePixelRatio();
    return {static_cast<int>(window_->width() * scale),
            static_cast<int>(window_->height() * scale)};
}

void SceneView::setNeedsDisplay() {
    if (!backend_) {
        return;
    }
    std::optional<image::Image> image = renderer_.imageToDraw();
    if (!image) {
        return;
    }
    ++drawCount_;
    const QSize size = drawableSize();
    hand({std::move(*image), size.width(), size.height(), renderer_.frameSerial(), vblank_});
}

void SceneView::hand(SceneDrawJob job) {
    if (!window_ || job.pixelWidth <= 0 || job.pixelHeight <= 0) {
        return;
    }
    // Beyond this no GL viewport or texture reaches on the drivers we meet, and a software
    // driver would allocate gigabytes for the window's buffers: such a window is not drawn.
    constexpr int kLargestSide = 16384;
    const QSize window = drawableSize();
    if (std::max({job.pixelWidth, job.pixelHeight, window.width(), window.height()}) >
        kLargestSide) {
        if (!reportedOversize_) {
            reportedOversize_ = true;
            base::logError(base::Topic::playback, "Scene view not drawn: its window of",
                           std::to_string(window.width()) + "x" + std::to_string(window.height()),
                           "pixels is larger than the largest drawable");
        }
        return;
    }
    lastJob_ = job;
    // A window not on screen keeps the picture for its next expose.
    if (window_->isExposed()) {
        backend_->submit(std::move(job));
    }
}

bool SceneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !backend_) {
        return false;
    }
    if (event->type() == QEvent::Expose) {
        redrawExposed();
    } else if (event->type() == QEvent::PlatformSurface &&
               static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // The render thread must let go of the surface before it is destroyed.
        base::logError(base::Topic::playback, "Scene view stopped: its window went away");
        stop();
    }
    return false;
}

void SceneView::redrawExposed() {
    if (!window_->isExposed()) {
        return;
    }
    // What the window showed is gone; show the last picture again, or black before the first.
    if (lastJob_) {
        hand(*lastJob_);
        return;
    }
    const QSize size = drawableSize();
    hand({image::Image::constantColor({0, 0, 0, 1}), size.width(), size.height(), 0, vblank_});
}

void SceneView::useRasterBackend() {
    backend_ = std::make_unique<RasterSceneBackend>(*window_, log_);
    kind_ = SceneViewKind::raster;
}

void SceneView::fallBack(const std::string& reason) {
    if (kind_ != SceneViewKind::openGL || !window_) {
        return;
    }
    base::logError(base::Topic::playback,
                   "OpenGL drawing failed (" + reason + "), drawing without OpenGL");
    backend_.reset();
    useRasterBackend();
    if (lastJob_) {
        backend_->submit(*lastJob_);
    }
}

void SceneView::stop() {
    backend_.reset();
    kind_ = SceneViewKind::none;
    lastJob_.reset();
}

}  // namespace tolvane::output
