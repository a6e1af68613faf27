#include "output/render/GlSceneBackend.h"

#include <QOpenGLContext>
#include <QThread>
#include <QWindow>

#include "base/Clock.h"
#include "base/ThreadName.h"
#include "output/render/GlFrameDrawer.h"
#include "output/render/SceneSurfaceFormat.h"

namespace tolvane::output {

std::unique_ptr<GlSceneBackend> GlSceneBackend::create(QWindow& window, PresentedFrameLog& log,
                                                       FailureHandler onFailure) {
    if (!QOpenGLContext::supportsThreadedOpenGL()) {
        return nullptr;
    }
    QOpenGLContext* share = sceneShareContext();
    if (!share) {
        return nullptr;
    }
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(sceneSurfaceFormat());
    context->setShareContext(share);
    context->setScreen(window.screen());
    if (!context->create()) {
        return nullptr;
    }
    return std::unique_ptr<GlSceneBackend>(
        new GlSceneBackend(window, log, std::move(onFailure), context.release()));
}

GlSceneBackend::GlSceneBackend(QWindow& window, PresentedFrameLog& log, FailureHandler onFailure,
                               QOpenGLContext* context)
    : window_(window), log_(log), onFailure_(std::move(onFailure)), context_(context) {
    thread_.reset(QThread::create([this] { run(); }));
    context_->moveToThread(thread_.get());
    thread_->start();
}

GlSceneBackend::~GlSceneBackend() {
    slot_.close();
    thread_->wait();
}

void GlSceneBackend::submit(SceneDrawJob job) {
    // The picture not yet drawn when the next one came never reaches the screen.
    if (slot_.put(std::move(job))) {
        log_.recordDropped();
    }
}

void GlSceneBackend::run() {
    base::setCurrentThreadName("scene render");
    std::unique_ptr<GlFrameDrawer> drawer;
    std::string failure;
    // The context is first made current with the first picture: by then the window exists.
    while (std::optional<SceneDrawJob> job = slot_.take()) {
        if (!context_->makeCurrent(&window_)) {
            failure = drawer ? "the OpenGL context was lost"
                             : "the OpenGL context could not be made current";
            break;
        }
        if (!drawer) {
            drawer = std::make_unique<GlFrameDrawer>();
        }
        if (!drawer->draw(*job, context_->defaultFramebufferObject(), failure)) {
            break;
        }
        context_->swapBuffers(&window_);
        if (!context_->isValid()) {
            failure = "the OpenGL context was lost";
            break;
        }
        log_.record({job->frameSerial, job->vblank, base::MonotonicClock::shared().now()});
    }
    // Pictures handed over from now on have nowhere to go.
    slot_.close();
    // Without a current context the GL names are not deleted one by one; the driver frees
    // them with the context.
    const bool current = drawer && context_->isValid() && context_->makeCurrent(&window_);
    drawer.reset();
    if (current) {
        context_->doneCurrent();
    }
    delete context_;
    context_ = nullptr;
    if (!failure.empty() && onFailure_) {
        onFailure_(failure);
    }
}

}  // namespace tolvane::output
