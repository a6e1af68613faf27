/*
 * Builds the surface format that player windows and scene contexts share. Also finds, or makes
 * once on first use, the context that all scene contexts share with.
 */
#include "output/render/SceneSurfaceFormat.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPointer>

namespace tolvane::output {

QSurfaceFormat sceneSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    return format;
}

QOpenGLContext* sceneShareContext() {
    if (QOpenGLContext* global = QOpenGLContext::globalShareContext()) {
        return global;
    }
    // QPointer turns null if the application object deletes the context, so a later call makes a
    // new one.
    static QPointer<QOpenGLContext> own;
    if (!own) {
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        context->setFormat(sceneSurfaceFormat());
        // A failed create deletes the context and returns nothing, leaving `own` null so the next
        // call tries again.
        if (!context->create()) {
            delete context;
            return nullptr;
        }
        own = context;
    }
    return own;
}

}  // namespace tolvane::output
