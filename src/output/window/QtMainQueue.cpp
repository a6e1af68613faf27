#include "output/window/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace tolvane::output {

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() {
    delete context_;
}

void QtMainQueue::post(Work work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(double seconds, Work work) {
    const int milliseconds =
        std::isfinite(seconds) && seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000)) : 0;
    // Timers belong to the thread that starts them: start this one on the main thread.
    post([context = context_, milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, context, std::move(work));
    });
}

bool QtMainQueue::isMainThread() const {
    return QThread::currentThread() == context_->thread();
}

}  // namespace tolvane::output
