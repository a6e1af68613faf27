#include "output/window/WindowVisibilityWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace tolvane::output {

WindowVisibilityWatch::WindowVisibilityWatch(std::function<void()> changed)
    : changed_(std::move(changed)) {
    QCoreApplication::instance()->installEventFilter(this);
}

WindowVisibilityWatch::~WindowVisibilityWatch() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool WindowVisibilityWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) {
        return false;
    }
    const auto* window = qobject_cast<const QWindow*>(watched);
    if (!window || !window->isTopLevel() || pending_) {
        return false;
    }
    // Told once the window has finished showing or hiding; several changes in one turn of the
    // event loop are told once.
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        changed_();
    });
    return false;
}

}  // namespace tolvane::output
