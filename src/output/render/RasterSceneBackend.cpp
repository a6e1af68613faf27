#include "output/render/RasterSceneBackend.h"

#include <QPainter>
#include <QWindow>
#include <utility>

#include "base/Clock.h"
#include "base/ThreadName.h"
#include "output/render/RasterPicture.h"

namespace tolvane::output {

RasterSceneBackend::RasterSceneBackend(QWindow& window, PresentedFrameLog& log)
    : window_(window), log_(log), store_(&window), thread_([this] { run(); }) {}

RasterSceneBackend::~RasterSceneBackend() {
    slot_.close();
    thread_.join();
}

void RasterSceneBackend::submit(SceneDrawJob job) {
    // The picture not yet drawn when the next one came never reaches the screen.
    if (slot_.put(std::move(job))) {
        log_.recordDropped();
    }
}

void RasterSceneBackend::run() {
    base::setCurrentThreadName("scene raster");
    while (std::optional<SceneDrawJob> job = slot_.take()) {
        Finished done{rasterPicture(job->image, job->pixelWidth, job->pixelHeight),
                      job->frameSerial, job->vblank};
        bool posted;
        {
            std::lock_guard lock(finishedMutex_);
            posted = finished_.has_value();
            finished_ = std::move(done);
        }
        // One paint pending at a time; it paints whatever is newest when it runs.
        if (!posted) {
            QMetaObject::invokeMethod(
                this, [this] { presentFinished(); }, Qt::QueuedConnection);
        }
    }
}

void RasterSceneBackend::presentFinished() {
    std::optional<Finished> done;
    {
        std::lock_guard lock(finishedMutex_);
        done = std::exchange(finished_, std::nullopt);
    }
    if (!done || !window_.handle() || done->picture.isNull()) {
        return;
    }
    const QRect bounds(QPoint(0, 0), window_.size());
    if (store_.size() != bounds.size()) {
        store_.resize(bounds.size());
    }
    store_.beginPaint(bounds);
    {
        QPainter painter(store_.paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds, Qt::black);
        // The picture is in device pixels, the painter works in the window's points; like the
        // GL path, a picture made for another size keeps its lower left corner in place.
        const qreal scale = window_.devicePixelRatio();
        const QSizeF size(done->picture.width() / scale, done->picture.height() / scale);
        painter.drawImage(QRectF(QPointF(0, bounds.height() - size.height()), size), done->picture);
    }
    store_.endPaint();
    store_.flush(bounds);
    log_.record({done->frameSerial, done->vblank, base::MonotonicClock::shared().now()});
}

}  // namespace tolvane::output
